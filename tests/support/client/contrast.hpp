// How well one colour reads on another, as WCAG 2 measures it: the relative luminance of an sRGB
// colour and the contrast ratio of two (1 to 21; 4.5 is the least for normal text), with colours
// that have alpha laid over what is under them first.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace zenth::test {

inline float relative_luminance(const ImVec4& c) {
    auto linear = [](float v) { return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * linear(c.x) + 0.7152f * linear(c.y) + 0.0722f * linear(c.z);
}

inline float contrast_ratio(const ImVec4& a, const ImVec4& b) {
    const float la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// `top` (with its alpha) laid over the opaque `under`.
inline ImVec4 laid_over(const ImVec4& top, const ImVec4& under) {
    const float a = top.w;
    return ImVec4(top.x * a + under.x * (1 - a), top.y * a + under.y * (1 - a), top.z * a + under.z * (1 - a), 1);
}

}  // namespace zenth::test
