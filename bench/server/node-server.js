// A second yardstick for tevrin-server: what a user might write with
// Node.js instead, a cluster of worker processes (node:cluster, one
// listening socket shared) each reading the listing from the same SQLite
// file with better-sqlite3 and answering the same JSON as tevrin-server's
// listing (keys sorted, as Qt writes them; the total counted on every
// request). GET /healthz answers "ok". Used by run-references.sh; not part
// of the product.
//
//   node node-server.js --database FILE [--port 0] [--processes 8] [--access-key KEY]
'use strict';
const cluster = require('node:cluster');
const http = require('node:http');

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const database = option('database', '');
const port = Number(option('port', '0'));  // 0: a free one, shared by the workers
const processes = Number(option('processes', '8'));
const accessKey = option('access-key', '5A3F9C2E7B1D4068');

const FIELD = /Content-Disposition: form-data; name="([^"]*)"\r\n\r\n([\s\S]*?)\r\n--/g;
function fieldsOf(contentType, body) {
  if (!contentType || !contentType.includes('boundary=')) return null;
  const out = {};
  for (const m of body.toString('utf8').matchAll(FIELD)) out[m[1]] = m[2];
  return out;
}

function pad(n) { return String(n).padStart(2, '0'); }
function localTime(seconds) {
  const d = new Date(seconds * 1000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

function serve() {
  const Database = require('better-sqlite3');
  const db = new Database(database, { readonly: true, fileMustExist: true });
  const columns = 'id, kind, name, standard, origin, quantity, unit, price, province, contact, mobile, ' +
                  'telephone, address, company, deadline, posttime, expires_at';
  // Statements per order, with and without the name condition.
  const statements = {};
  for (const named of [false, true]) {
    const nameTest = named ? ' AND instr(name, ?) > 0' : '';
    statements[named] = {
      urgency: db.prepare(`SELECT ${columns} FROM posts WHERE kind = ? AND expires_at > ?${nameTest} ` +
                          'ORDER BY expires_at ASC, id ASC LIMIT 10 OFFSET ?'),
      time: db.prepare(`SELECT ${columns} FROM posts WHERE kind = ? AND expires_at > ?${nameTest} ` +
                       'ORDER BY posttime DESC, id DESC LIMIT 10 OFFSET ?'),
      count: db.prepare(`SELECT COUNT(*) AS n FROM posts WHERE kind = ? AND expires_at > ?${nameTest}`),
    };
  }
  const refused = Buffer.from('{"errno":1,"error":"访问密钥错误","result":[],"total":0}');

  function answer(res, status, type, body) {
    res.writeHead(status, { 'Content-Type': type, 'Content-Length': body.length, 'Cache-Control': 'no-store' });
    res.end(body);
  }

  http.createServer({ keepAliveTimeout: 60000, noDelay: true }, (req, res) => {
    if (req.method === 'GET' && req.url === '/healthz') return answer(res, 200, 'text/plain; charset=utf-8', 'ok\n');
    if (req.method !== 'POST' || req.url !== '/AjaxServices/DuzuVavGetInformation.ashx') {
      req.resume();
      return answer(res, 404, 'text/plain', '');
    }
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const f = fieldsOf(req.headers['content-type'], Buffer.concat(chunks));
      if (!f || f.authkey !== accessKey) return answer(res, 403, 'application/json; charset=utf-8', refused);
      const kind = Number(f.type || f.t || '1');
      let page = parseInt(f.page || '1', 10);
      if (!(page >= 1)) page = 1;
      const name = f.name || '';
      const now = Math.floor(Date.now() / 1000);
      const st = statements[name !== ''];
      const head = name !== '' ? [kind, now, name] : [kind, now];
      const rows = (f.order === '1' ? st.time : st.urgency).all(...head, (page - 1) * 10);
      const total = st.count.get(...head).n;
      // Keys in sorted order, as the server writes them.
      const result = rows.map((r) => ({
        address: r.address, company: r.company, contact: r.contact, deadline: String(r.deadline), id: r.id,
        mobile: r.mobile, name: r.name, origin: r.origin, posttime: localTime(r.posttime), price: r.price,
        province: r.province, quantity: r.quantity.toFixed(1), standard: r.standard, telephone: r.telephone,
        unit: r.unit,
      }));
      answer(res, 200, 'application/json; charset=utf-8', Buffer.from(JSON.stringify({ result, total })));
    });
  }).listen(port, '127.0.0.1');
}

if (cluster.isPrimary) {
  for (let i = 0; i < processes; ++i) cluster.fork();
  let ready = 0;
  cluster.on('listening', (worker, address) => {
    if (++ready === processes)
      console.error(`node yardstick: serving http://127.0.0.1:${address.port}/ with ${processes} processes`);
  });
  const stop = () => { for (const w of Object.values(cluster.workers)) w.kill(); process.exit(0); };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
} else {
  serve();
}
