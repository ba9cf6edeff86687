// A library's handle, given back through the library's own function when its
// owner goes, on every path.
#pragma once

#include <memory>

namespace bgm {

template <auto release> struct released_by {
    template <typename T> void operator()(T* handle) const { release(handle); }
};

template <typename T, auto release> using owned = std::unique_ptr<T, released_by<release>>;

} // namespace bgm
