/*
 * Combines rectangles: a union skips an empty operand so that its coordinates cannot stretch the
 * result, and an intersection without overlap becomes a default Rect.
 */
#include <algorithm>

#include "win_types.h"

Rect Rect::United(const Rect& o) const {
    if (IsEmpty()) return o;
    if (o.IsEmpty()) return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
            std::max(bottom, o.bottom)};
}

Rect Rect::Intersected(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
           std::min(bottom, o.bottom)};
    // Spans 0 to 10 and 20 to 30 give left 20 and right 10; such inverted edges are not passed on.
    return r.IsEmpty() ? Rect{} : r;
}
