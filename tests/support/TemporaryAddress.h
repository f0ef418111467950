// The address of a temporary for the length of the call it is passed to: P(SOMESTRUCT{...}) where
// a call takes a pointer to a filled-in structure.
#pragma once

namespace testsupport {

template <typename T> const T* P(const T& value) {
    return &value;
}

} // namespace testsupport
