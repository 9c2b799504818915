#include "app/window/designed_layout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>

TDesignedLayout::TDesignedLayout(QSize designed, QWidget* parent) : QLayout(parent), designed_(designed) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

TDesignedLayout::~TDesignedLayout() {
    for (const Entry& entry : entries_) delete entry.item;
}

void TDesignedLayout::AddWidget(QWidget* widget, const QRect& designed, TGrowth growth) {
    addChildWidget(widget);
    widget->setGeometry(designed);  // in place before the layout first runs
    entries_.push_back({new QWidgetItem(widget), designed, growth});
    invalidate();
}

QRect TDesignedLayout::PlaceFor(const QRect& designed, TGrowth growth, QSize client) const {
    // Never below the designed size: a smaller window keeps the designed places.
    const int dx = std::max(0, client.width() - designed_.width());
    const int dy = std::max(0, client.height() - designed_.height());
    const auto share = [](double fraction, int extra) { return static_cast<int>(std::lround(fraction * extra)); };
    const int left = designed.left() + share(growth.left, dx);
    const int top = designed.top() + share(growth.top, dy);
    // Right and bottom edges are rounded as the next control's left and top are, so
    // that neighbours sharing an edge keep their gap.
    const int right = designed.left() + designed.width() + share(growth.left + growth.width, dx);
    const int bottom = designed.top() + designed.height() + share(growth.top + growth.height, dy);
    return QRect(left, top, right - left, bottom - top);
}

// Controls added as plain items (by a parent's default) keep where they are.
void TDesignedLayout::addItem(QLayoutItem* item) { entries_.push_back({item, item->geometry(), {}}); }

QLayoutItem* TDesignedLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? entries_[static_cast<size_t>(index)].item : nullptr;
}

QLayoutItem* TDesignedLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = entries_[static_cast<size_t>(index)].item;
    entries_.erase(entries_.begin() + index);
    return item;
}

int TDesignedLayout::count() const { return static_cast<int>(entries_.size()); }

void TDesignedLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    for (const Entry& entry : entries_) {
        const QRect place = PlaceFor(entry.designed, entry.growth, rect.size()).translated(rect.topLeft());
        // The rectangle as it is: a widget item would fit a fixed-height control (a
        // button) to its size hint and centre it.
        if (QWidget* widget = entry.item->widget()) widget->setGeometry(place);
        else entry.item->setGeometry(place);
    }
}
