/*
 * Builds coded errors through NewCodedError or straight from a CodedError body, then checks their
 * accessors, their unwrapping by CauseOf and the text each formatting verb gives. Stack contents
 * depend on the frames active at run time, so the tests bound the number of entries and search for
 * fragments instead of comparing a whole printed stack.
 */
#include "common/coded_error.h"

#include <gtest/gtest.h>

#include "common/format.h"

namespace pavlet {
namespace {

std::size_t CountOf(const std::string& text, std::string_view piece) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: three tabs
  // in a row hold "\t\t" twice.
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(CodedErrorTest, TextIsTheCodeAlone) {
  Error err = NewCodedError("ErrJSONFileCreateError", Error::New("open x: denied"));
  EXPECT_EQ(err.Text(), "ErrJSONFileCreateError");
  const auto* e = err.As<CodedError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetErrorCode(), "ErrJSONFileCreateError");
  EXPECT_EQ(e->GetInnerError().Text(), "open x: denied");
  EXPECT_FALSE(e->GetData().has_value());
  EXPECT_LE(e->GetStack().size(), CodedError::kMaxStackDepth);
  EXPECT_FALSE(e->GetStack().empty());
}

TEST(CodedErrorTest, CauseOfIsTheWrappedErrorOrTheErrorItself) {
  EXPECT_EQ(CauseOf(NewCodedError("ErrJSONFileCreateError", Error::New("open x: denied"))).Text(),
            "open x: denied");
  // With no inner error to unwrap, the coded error itself comes back.
  EXPECT_EQ(CauseOf(NewCodedError("ErrBare")).Text(), "ErrBare");
  EXPECT_EQ(CauseOf(Error::New("plain")).Text(), "plain");
  EXPECT_FALSE(CauseOf(Error()));
}

// The maker's own frame is skipped: the stack starts at the code that called it.
[[gnu::noinline]] Error MakeNested() {
  // The inner error is an argument, so it is made first; both calls capture from this same frame.
  Error err = NewCodedError("Outer", NewCodedError("Inner"));
  asm volatile("");  // keeps this frame out of tail-call optimisation
  return err;
}

TEST(CodedErrorTest, PrintingFormsByVerb) {
  Error err = MakeNested();
  EXPECT_EQ(Sprintf("%s", err), "Outer\n");
  // The brackets show that an unsupported verb adds nothing, unlike the "%!d(error=...)" form of
  // plain errors.
  EXPECT_EQ(Sprintf("[%d]", err), "[]");

  const std::string v = Sprintf("%v", err);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // check.
  EXPECT_EQ(v.rfind("Outer\n\t\t", 0), 0u) << v;
  EXPECT_NE(v.find("\nInner\n\t\t"), std::string::npos) << v;
  EXPECT_EQ(CountOf(v, "\t\t"), 2u) << v;  // one stack entry each

  const std::string plus = Sprintf("%+v", err);
  const auto depth = err.As<CodedError>()->GetStack().size();
  EXPECT_GT(CountOf(plus, "\t\t"), 2u);
  // The outer stack gives `depth` entries and the inner at most 32, so a depth of 10 allows up to
  // 42.
  EXPECT_LE(CountOf(plus, "\t\t"), depth + CodedError::kMaxStackDepth);
  // Each entry names a function, then a file and line.
  EXPECT_EQ(plus.find("MakeNested"), std::string::npos) << plus;
  EXPECT_NE(plus.find("PrintingFormsByVerb"), std::string::npos) << plus;
  EXPECT_NE(plus.find("src/common/coded_error_test.cc:"), std::string::npos) << plus;
}

TEST(CodedErrorTest, DataIsPrintedWhenPresent) {
  // Made directly from the body because NewCodedError takes no data.
  Error err(std::make_shared<CodedError>("Code", Error(), CaptureStack(),
                                         CodedError::Data{{"key", "value"}}));
  EXPECT_NE(Sprintf("%v", err).find("\tdata-map[key:value]\n"), std::string::npos);
}

}  // namespace
}  // namespace pavlet
