// The two range algorithms the program's compile-time table checks use, for the older libc++
// that emscripten brings (it has the iterator forms, constexpr, but not these). Included ahead of
// every source of the browser build; a newer libc++ has its own and this adds nothing.
#pragma once

#include <algorithm>
#include <functional>
#include <iterator>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
namespace std::ranges {

template <typename Range, typename Predicate>
constexpr bool all_of(Range&& range, Predicate predicate) {
    return std::all_of(std::begin(range), std::end(range), predicate);
}

template <typename Range, typename Compare = std::less<>>
constexpr bool is_sorted(Range&& range, Compare compare = {}) {
    return std::is_sorted(std::begin(range), std::end(range), compare);
}

}  // namespace std::ranges
#endif
