#include "tests/support/TestHttpServer.h"
#include "tests/service/RecordingDelegate.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

// The loopback server the service tests rely on: exact recording, pipelined
// keep-alive requests, chunked bodies, scripted answers.
TEST(TestHttpServer, RecordsPipelinedAndChunkedRequestsExactly)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.enqueue(TestHttpServer::Response::text("first"));
    server.enqueue(TestHttpServer::Response::json("{}", 404));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("post /a?x=%B5 HTTP/1.1\r\nHost: h\r\nX-One: 1\r\nContent-Length: 5\r\n\r\nab\r\nc"
                 "PUT /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nxyz\r\n2;ext\r\n\r\n\r\n0\r\n\r\n");
    ASSERT_TRUE(server.waitForRequests(2));

    const TestHttpServer::Request& a = server.requests().at(0);
    EXPECT_EQ(a.method, "post");
    EXPECT_EQ(a.target, "/a?x=%B5");
    EXPECT_EQ(a.path(), "/a");
    EXPECT_EQ(a.query(), "x=%B5");
    EXPECT_EQ(a.headers.at(1), (QPair<QByteArray, QByteArray>("X-One", "1")));
    EXPECT_EQ(a.body, "ab\r\nc");
    const TestHttpServer::Request& b = server.requests().at(1);
    EXPECT_EQ(b.method, "PUT");
    EXPECT_EQ(b.body, "xyz\r\n");
    EXPECT_EQ(a.connection, b.connection);

    QByteArray answers;
    ASSERT_TRUE(waitUntil([&] {
        answers += socket.readAll();
        return answers.contains("404 Not Found") && answers.endsWith("{}");
    }));
    EXPECT_TRUE(answers.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(answers.contains("Content-Length: 5\r\n"));
    EXPECT_TRUE(answers.contains("\r\n\r\nfirst"));
}
