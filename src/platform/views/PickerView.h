#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QWidget>

#include "platform/input/PointerRouter.h"

class QVariantAnimation;

// A one-column wheel of text rows, the phone's picker. The row under the
// selection band in the middle is the selected one. The user turns the wheel
// by dragging (mouse, or a touch; a mouse drag is handed to the wheel by the
// PointerRouter, also inside a scroll view, when it sets out vertically), with the
// mouse wheel or the arrow keys, or by tapping a row above or below the
// band; the wheel always comes to rest on a row, and only then is the
// delegate told which row was chosen. selectRow() turns the wheel from code
// and tells the delegate nothing, as on the phone.
//
// Data source and delegate are not owned; the row count is read at
// setDataSource() and reloadAllComponents(), titles while painting.
class PickerView : public QWidget, private DragTaker {
    Q_OBJECT
public:
    class DataSource {
    public:
        virtual ~DataSource() = default;
        virtual int numberOfComponentsInPickerView(PickerView*) { return 1; }
        virtual int pickerViewNumberOfRowsInComponent(PickerView* pickerView, int component) = 0;
        virtual QString pickerViewTitleForRow(PickerView* pickerView, int row, int component) = 0;
    };
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void pickerViewDidSelectRow(PickerView* pickerView, int row, int component) {}
    };

    explicit PickerView(QWidget* parent = nullptr);
    ~PickerView() override;

    DataSource* dataSource() const { return m_dataSource; }
    void setDataSource(DataSource* dataSource);
    Delegate* delegate() const { return m_delegate; }
    void setDelegate(Delegate* delegate);

    bool showsSelectionIndicator() const { return m_showsSelectionIndicator; }
    void setShowsSelectionIndicator(bool shows);

    // Only one column is shown, whatever the data source says.
    int numberOfComponents() const { return 1; }
    int numberOfRowsInComponent(int component) const;

    void reloadAllComponents();
    void reloadComponent(int component);

    // Turns the wheel to row (clamped to the rows there are); no delegate call.
    void selectRow(int row, int component, bool animated);
    // The row at which the wheel rests or is going to rest; -1 with no rows.
    int selectedRowInComponent(int component) const;

    static constexpr int kRowHeight = 44;
    // Where the wheel stands, in rows (fractional while it turns).
    qreal position() const { return m_position; }
    bool isMoving() const;
    // The row drawn at a point of the widget (may be outside 0..rows-1).
    int rowAtPoint(const QPoint& point) const;
    // The band in the middle that marks the selected row.
    QRect selectionRect() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // Emitted with the delegate call, when the user has settled on a row.
    void didSelectRow(int row, int component);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // DragTaker: vertical drags that start on the wheel turn it.
    bool dragPress(QWidget*, QMouseEvent*) override { return false; }
    bool canTakeDrag(Qt::Orientation orientation) const override;
    void dragBegin(QMouseEvent* event) override;
    void dragMove(QMouseEvent* event) override;
    void dragEnd(qint64 timestamp) override;
    void dragPressEnd(bool tap, QMouseEvent* release) override;

    int clampRow(int row) const;
    void setPosition(qreal position);
    void animateTo(int row, int durationMs, bool byUser);
    void settle();
    // The row a wheel or key step counts from: where a turn by the user is
    // heading, else the nearest row.
    int stepOrigin() const;
    qreal releaseVelocity() const;
    // The gesture, from the mouse or from one touch point.
    bool pointerPress(const QPointF& pos);
    void pointerMove(const QPointF& pos);
    void pointerRelease(const QPointF& pos);

    DataSource* m_dataSource = nullptr;
    Delegate* m_delegate = nullptr;
    bool m_showsSelectionIndicator = false;
    int m_rowCount = 0;
    int m_selectedRow = -1;
    qreal m_position = 0;

    QVariantAnimation* m_animation;
    bool m_animationByUser = false;

    // Drag state.
    bool m_pressed = false;
    bool m_dragging = false;
    qreal m_pressY = 0;
    QPointF m_lastPointer;
    qreal m_pressPosition = 0;
    QElapsedTimer m_clock;
    QList<QPair<qint64, qreal>> m_samples;  // (ms, position) of recent moves

    int m_wheelRemainder = 0;
};

using PickerViewDataSource = PickerView::DataSource;
