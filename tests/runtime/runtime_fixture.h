#pragma once
// Shared set-up of the runtime suites: one application per process, hooks reset per test.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/runtime/runtime.h"
#include "platform/runtime/testing.h"
#include "platform/runtime/window_template.h"

namespace rt_test {

namespace ui = platform::ui;

// UTF-8 literal -> the GBK text the runtime takes and gives.
std::string g(std::string_view utf8);

// A 1x1 PNG.
std::string_view tiny_png();

using ui::make_control;

class RuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;  // closes every window the test left open
};

}  // namespace rt_test
