#pragma once
// Owning pointers for GLib's reference-counted objects, so that no early return leaks one.

#include <glib-object.h>

#include <memory>

namespace shell::gtk {

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" result). A floating reference
    // is sunk first, so the pointer always owns a real one.
    explicit GObjectPtr(T* object) : object_(object) {
        if (object_ && g_object_is_floating(object_)) g_object_ref_sink(object_);
    }
    ~GObjectPtr() { reset(); }

    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }

    // Adds a reference of our own to an object someone else owns ("transfer none").
    static GObjectPtr share(T* object) {
        if (object) g_object_ref(object);
        return GObjectPtr(object);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    void reset() {
        if (object_) g_object_unref(object_);
        object_ = nullptr;
    }

private:
    T* object_ = nullptr;
};

// For the boxed and plain types that have an unref or free function of their own.
template <auto Release>
struct Releaser {
    template <typename T>
    void operator()(T* pointer) const {
        Release(pointer);
    }
};

template <typename T, auto Release>
using GPtr = std::unique_ptr<T, Releaser<Release>>;

using GErrorPtr = GPtr<GError, g_error_free>;
using GCharPtr = GPtr<gchar, g_free>;
using GBytesPtr = GPtr<GBytes, g_bytes_unref>;

}  // namespace shell::gtk
