#pragma once

#include <cstddef>
#include <string>

namespace varnock {

// Line counts and progress steps; exact for any list that fits in memory.
using TLineCount = std::size_t;

// The list as the run reads it: a line count, and a line by index from 0.
class TLineSource {
public:
    virtual ~TLineSource() = default;
    virtual TLineCount LineCount() const = 0;
    virtual std::u16string Line(TLineCount index) const = 0;
};

}  // namespace varnock
