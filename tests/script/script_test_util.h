// Shared fixture of the interpreter tests: messages go to a buffer, every
// test parses into a namespace of its own below the root, and helpers turn
// parsed functions back into code or tree listings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx_sci.h"
#include "orx_sci_internal.h"

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer_.assign(1 << 20, '\0');
    orx_sci_SetMessageBuffer(buffer_.data(), buffer_.size());
    saved_div_ = orx_sci_on_div_by_zero;
    saved_bounds_ = orx_sci_on_out_of_bounds;
    ns_ = orx_sci_NamespaceOpen();
  }

  void TearDown() override {
    orx_sci_NamespaceSwitchTo(ns_);
    orx_sci_NamespaceClose();
    orx_sci_SetMessageBuffer(nullptr, 0);
    orx_sci_on_div_by_zero = saved_div_;
    orx_sci_on_out_of_bounds = saved_bounds_;
    orx_sci_allow_symbol_redefinition(0);
  }

  std::string Messages() const { return std::string(buffer_.data()); }
  void ClearMessages() { orx_sci_SetMessageBuffer(buffer_.data(), buffer_.size()); }

  int Parse(const std::string& text) {
    ClearMessages();
    return orx_sci_ParseString(text.c_str());
  }

  // The message of the last parse error ("line N, before '...': <message>").
  std::string ErrorMessage() const {
    std::string m = Messages();
    size_t at = m.rfind(", before '");
    if (at == std::string::npos) return "";
    size_t colon = m.find("': ", at);
    size_t eol = m.find('\n', colon);
    return m.substr(colon + 3, eol - colon - 3);
  }

  // Parses text, then the function f with the given body; "" on success,
  // else the error message.
  std::string ParseBody(const std::string& globals, const std::string& body) {
    if (Parse(globals) != 0) return "globals: " + ErrorMessage();
    if (Parse("void f() { " + body + " }") != 0) return ErrorMessage();
    return "";
  }

  Node* Body(const char* func = "f") {
    Symbol* f = orx_sci_FuncPtr(func);
    return f ? f->body : nullptr;
  }

  std::string Code(const char* func = "f") {
    ClearMessages();
    NodePrintCode(Body(func));
    return Messages();
  }

  std::string Tree(Node* n) {
    ClearMessages();
    NodePrintTree(n, 0);
    return Messages();
  }

  static std::string Ex(Node* n) { return n && n->ex ? ExecutorName(n->ex) : "(none)"; }

  Namespace* ns_ = nullptr;

 private:
  std::vector<char> buffer_;
  int saved_div_ = 1;
  int saved_bounds_ = 1;
};
