#pragma once

#include <utility>

// A field of an observable store: a getter, and a setter that stores the value and emits the
// owner's `changed()` only when it really differs. The owner is a QObject with a `changed()`
// signal.
#define VELTRONA_OBSERVED(Type, name, setter) \
public: \
    const Type& name() const { return name##_; } \
    void setter(Type value) \
    { \
        if (name##_ == value) \
            return; \
        name##_ = std::move(value); \
        Q_EMIT changed(); \
    } \
\
private: \
    Type name##_
