// A layout that puts each control where the window was designed to have it and, when
// the window is made larger, shares the extra width and height out by fixed rules: at
// the designed size every control has exactly its designed rectangle.
#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>

#include <vector>

// How a control follows the extra room (dx, dy) of the window beyond its designed
// size, as fractions of it: its left edge moves by left * dx, its width grows by
// width * dx; likewise top and height with dy.
struct TGrowth {
    double left = 0, top = 0, width = 0, height = 0;
};

class TDesignedLayout : public QLayout {
public:
    // designed: the client size the rectangles were designed for; also the least.
    explicit TDesignedLayout(QSize designed, QWidget* parent = nullptr);
    ~TDesignedLayout() override;

    // Adds widget with its designed rectangle (client coordinates) and growth.
    void AddWidget(QWidget* widget, const QRect& designed, TGrowth growth);
    // The rectangle a control has in a client area of that size.
    QRect PlaceFor(const QRect& designed, TGrowth growth, QSize client) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override { return designed_; }
    QSize minimumSize() const override { return designed_; }
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        QRect designed;
        TGrowth growth;
    };
    QSize designed_;
    std::vector<Entry> entries_;
};
