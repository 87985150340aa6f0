// GoogleTest checks of whole frame texts, on top of the plot-text reader.
#pragma once

#include <string>
#include <string_view>

namespace tarvolk::test_support {

// Checks that text is a whole frame of the built-in model: 771 lines, 41 of them breaks,
// the last one ended, opening with kDefaultFrameOpening and closing with kFrameClosing.
void expectDefaultFrameText(std::string_view text, const std::string& context);

}  // namespace tarvolk::test_support
