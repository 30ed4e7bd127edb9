#pragma once

#include "workspace/core/models/json.h"

namespace velk::fuzz {

// Whether two values hold the same keys in the same order and the same kinds
// throughout: equality alone takes 5 signed and 5 unsigned as the same.
inline bool sameJsonKinds(const Json& a, const Json& b)
{
    if (a.type() != b.type() || a.size() != b.size()) {
        return false;
    }
    if (a.is_object()) {
        for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
            if (left.key() != right.key() || !sameJsonKinds(*left, *right)) {
                return false;
            }
        }
    } else if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameJsonKinds(a[i], b[i])) {
                return false;
            }
        }
    }
    return true;
}

} // namespace velk::fuzz
