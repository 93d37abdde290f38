#pragma once
// A control's property: the value and the tag the bound widget is told when
// it changes. set() compares, stores and notifies once, only on a real change.
#include <utility>

#include "platform/signal.h"

namespace plix {

// Which property changed, for the widget binding.
enum class Prop {
    Geometry, Visible, Caption, BackColor, ForeColor, Transparent, Picture, Stretch, Value, Text,
    Items, ListIndex, Path, Drive, Enabled, Interval, Busy, Name
};

template <class T, Prop Tag>
class Property {
public:
    explicit Property(Signal<Prop>& changed, T initial = T()) : changed_(changed), value_(std::move(initial)) {}
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    const T& get() const { return value_; }

    // Takes v and tells the widget, when v differs from the value held.
    bool set(T v) {
        if (v == value_) return false;
        value_ = std::move(v);
        changed_.emit(Tag);
        return true;
    }
    // An edit in place that always changes the value (an insertion): tells the widget once.
    template <class Edit>
    void edit(Edit&& change) {
        std::forward<Edit>(change)(value_);
        changed_.emit(Tag);
    }

private:
    Signal<Prop>& changed_;
    T value_;
};

}  // namespace plix
