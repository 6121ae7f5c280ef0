// The value holder behind every control of the form model: a changed value runs the control's
// handler before the assignment returns, the same value runs nothing, and handlers nest.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace kw {

template <typename T>
class Value {
public:
    using Handler = std::function<void()>;
    using Observer = std::function<void(const T&)>;

    Value() = default;
    explicit Value(T initial) : value_(std::move(initial)) {}
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // Returns whether the value changed. Observers (the views) see the new value first, then the
    // control's own event runs, nested inside this call. Taken by reference: a moved string
    // compared here is what GCC 12 mistakes for an uninitialised one.
    bool set(const T& v) {
        if (v == value_) return false;
        value_ = v;
        for (auto& o : observers_)
            o(value_);
        if (handler_) handler_();
        return true;
    }
    Value& operator=(const T& v) {
        set(v);
        return *this;
    }

    // The control's event; one per control, set by the model that owns it.
    void onChange(Handler h) { handler_ = std::move(h); }
    // A view that mirrors the value; it must not assign the value back from inside.
    void observe(Observer o) { observers_.push_back(std::move(o)); }

private:
    T value_{};
    Handler handler_;
    std::vector<Observer> observers_;
};

}  // namespace kw
