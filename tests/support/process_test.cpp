/*
 * Checks that a Process fails the running test when its child's stderr holds a sanitizer summary
 * line, and does not fail it for stderr that merely names a sanitizer.
 */
#include "tests/support/process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

// The Process is destroyed when this returns, which is where its sanitizer check runs; the ASSERT
// only stops this helper.
void RunShell(const std::string& script) {
  testsupport::Process process({.args = {"/bin/sh", "-c", script}});
  ASSERT_EQ(process.Wait(10s), 0);
}

// A sanitized child may end the way a test expects; its report alone must fail the test.
TEST(ProcessTest, SanitizerReportOnStderrFailsTheTest) {
  // Each line is echoed to stderr by a child that exits 0, so the failure can come only from the
  // report check; EXPECT_NONFATAL_FAILURE asserts that exactly this failure occurs.
  for (const char* summary : {
           "SUMMARY: AddressSanitizer: heap-use-after-free process.cpp:1 in f",
           "SUMMARY: AddressSanitizer: 10 byte(s) leaked in 1 allocation(s).",
           "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior process.cpp:1:2 in",
           "SUMMARY: ThreadSanitizer: data race process.cpp:1 in f",
       }) {
    SCOPED_TRACE(summary);
    const std::string script = std::string("echo '") + summary + "' >&2";
    EXPECT_NONFATAL_FAILURE(RunShell(script), "sanitizer report from child");
  }
}

TEST(ProcessTest, OrdinaryStderrIsNoReport) {
  // The text names a sanitizer but lacks the "SUMMARY: " prefix, so no failure is expected.
  RunShell("echo 'level=error msg=\"AddressSanitizer is mentioned, but not as a report\"' >&2");
}

}  // namespace
