#pragma once
// The program's regular expressions: RE2 syntax, leftmost-first, linear time. Each compiled
// Pattern is checked once; an invalid pattern is a defect and stops the program naming it.
//
// Text that is not valid UTF-8 is matched on a same-length copy in which every invalid byte is
// an ASCII control byte that no pattern names, so the dot and negated classes match each such
// byte as one character; all group texts are views into the original text.

#include <re2/re2.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rigscout::text {

// A text prepared for matching: a view of the original plus, only when the original is not
// valid UTF-8, the sanitised copy. Build one per text to search it with several patterns.
class Subject {
 public:
  explicit Subject(std::string_view original);
  std::string_view original() const { return original_; }
  std::string_view matchable() const { return sanitized_.empty() ? original_ : sanitized_; }
  // Maps a view into matchable() back onto the same bytes of original().
  std::string_view toOriginal(std::string_view m) const;

 private:
  std::string_view original_;
  std::string sanitized_;
};

class Pattern {
 public:
  explicit Pattern(std::string_view pattern);

  // Number of capturing groups.
  int groups() const { return re_->NumberOfCapturingGroups(); }
  const std::string& source() const { return re_->pattern(); }
  const RE2& re2() const { return *re_; }

  // Leftmost-first match in `s` starting the search at byte `from`. On success fills
  // out[0..out.size()) with group 0 (the whole match) and the first out.size()-1 groups,
  // as views into s.original(); a group that took no part is an empty view.
  bool find(const Subject& s, std::size_t from, std::span<std::string_view> out) const;

  // Group 1 of the leftmost match, or empty (no match, no group, or group 1 took no part).
  std::string firstGroup(std::string_view text) const;

  // Calls f(std::span<const std::string_view> groups) for each successive non-overlapping
  // match from left to right; groups[0] is the whole match, then ngroups capture groups.
  template <typename F>
  void forEach(const Subject& s, int ngroups, F&& f) const {
    std::vector<std::string_view> g(static_cast<std::size_t>(ngroups) + 1);
    std::size_t pos = 0;
    std::size_t prevEnd = std::string_view::npos;
    const std::string_view text = s.original();
    while (pos <= text.size() && find(s, pos, g)) {
      const std::size_t start = static_cast<std::size_t>(g[0].data() - text.data());
      const std::size_t end = start + g[0].size();
      if (g[0].empty()) {
        // An empty match right behind the previous match is not reported; step one character.
        if (start != prevEnd) f(std::span<const std::string_view>(g));
        if (start >= text.size()) break;
        pos = start + nextCharLen(text, start);
      } else {
        f(std::span<const std::string_view>(g));
        pos = end;
      }
      prevEnd = end;
    }
  }

  template <typename F>
  void forEach(std::string_view text, int ngroups, F&& f) const {
    const Subject s(text);
    forEach(s, ngroups, std::forward<F>(f));
  }

  // Every match replaced by `tmpl`, in which $1..$9 stand for groups (empty when absent) and
  // $$ for a dollar sign.
  std::string replaceAll(std::string_view text, std::string_view tmpl) const;

 private:
  static std::size_t nextCharLen(std::string_view text, std::size_t pos);
  std::unique_ptr<RE2> re_;
};

// A backslash before each of \ . + * ? ( ) | [ ] { } ^ $, for literal use in a pattern.
std::string quoteMeta(std::string_view s);

}  // namespace rigscout::text
