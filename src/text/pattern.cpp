// The RE2 wrapper: compiling once, matching on text made valid UTF-8, groups as views.
#include "text/pattern.h"

#include <cstdio>
#include <cstdlib>

#if RIGSCOUT_RE2_ABSEIL
#include <absl/synchronization/mutex.h>
#endif

#include "text/quote.h"
#include "text/utf8.h"

namespace rigscout::text {

namespace {

// Stands in for each invalid byte while matching. No pattern of the program names it, so it
// behaves like any unnamed character: matched by the dot and by negated classes.
constexpr char kInvalidStandIn = '\x01';

// RE2's DFA gets two thirds of this; whole 10 MiB pages need more than the 8 MiB default to
// stay on the DFA without cache resets.
constexpr int64_t kMaxMem = 64 << 20;

// RE2 locks an abseil Mutex around its automata. Built without NDEBUG (Debian 13's abseil is),
// abseil records every lock in a graph to report lock-order cycles: the first patterns then take
// about 0.7 ms longer to build and every search's lock costs more. The program takes no lock of
// its own through abseil, so the check finds nothing it could act on: it is turned off, as it is
// in a release build of abseil, before the first pattern is built.
void skipAbseilDeadlockCheck() {
#if RIGSCOUT_RE2_ABSEIL
  static const bool done = [] {
    absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
    return true;
  }();
  (void)done;
#endif
}

}  // namespace

Subject::Subject(std::string_view original) : original_(original) {
  if (isValidUtf8(original)) return;
  sanitized_.assign(original);
  std::size_t pos = 0;
  while (pos < sanitized_.size()) {
    if (static_cast<unsigned char>(original[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Rune r = decodeRune(original, pos);
    if (!r.valid) sanitized_[pos] = kInvalidStandIn;
    pos += r.len;
  }
}

std::string_view Subject::toOriginal(std::string_view m) const {
  if (m.data() == nullptr) return {};
  if (sanitized_.empty()) return m;
  return original_.substr(static_cast<std::size_t>(m.data() - sanitized_.data()), m.size());
}

Pattern::Pattern(std::string_view pattern) {
  skipAbseilDeadlockCheck();
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(kMaxMem);
  re_ = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
  if (!re_->ok()) {
    // A pattern that does not compile is a defect of the program, never of its input.
    std::fprintf(stderr, "rigscout: invalid pattern %s: %s\n", quote(pattern).c_str(),
                 re_->error().c_str());
    std::abort();
  }
}

bool Pattern::find(const Subject& s, std::size_t from, std::span<std::string_view> out) const {
  const std::string_view text = s.matchable();
  if (from > text.size()) return false;
  constexpr std::size_t kInline = 8;
  re2::StringPiece inlineGroups[kInline];
  std::vector<re2::StringPiece> heapGroups;
  re2::StringPiece* groups = inlineGroups;
  const std::size_t n = out.size();
  if (n > kInline) {
    heapGroups.resize(n);
    groups = heapGroups.data();
  }
  if (!re_->Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED,
                  groups, static_cast<int>(n))) {
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view g = groups[i].data() == nullptr
                                   ? std::string_view{}
                                   : std::string_view(groups[i].data(), groups[i].size());
    out[i] = s.toOriginal(g);
  }
  return true;
}

std::string Pattern::firstGroup(std::string_view text) const {
  if (groups() < 1) return {};
  const Subject s(text);
  std::string_view g[2];
  if (!find(s, 0, g)) return {};
  return std::string(g[1]);
}

std::size_t Pattern::nextCharLen(std::string_view text, std::size_t pos) {
  return decodeRune(text, pos).len;
}

namespace {

void expand(std::string& out, std::string_view tmpl, std::span<const std::string_view> g) {
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != '$' || i + 1 >= tmpl.size()) {
      out += tmpl[i];
      continue;
    }
    const char next = tmpl[i + 1];
    if (next == '$') {
      out += '$';
      ++i;
    } else if (next >= '0' && next <= '9') {
      const auto k = static_cast<std::size_t>(next - '0');
      if (k < g.size()) out += g[k];
      ++i;
    } else {
      out += '$';
    }
  }
}

int templateGroups(std::string_view tmpl) {
  int most = 0;
  for (std::size_t i = 0; i + 1 < tmpl.size(); ++i) {
    if (tmpl[i] == '$' && tmpl[i + 1] >= '0' && tmpl[i + 1] <= '9') {
      most = std::max(most, tmpl[i + 1] - '0');
      ++i;
    } else if (tmpl[i] == '$' && tmpl[i + 1] == '$') {
      ++i;
    }
  }
  return most;
}

}  // namespace

std::string Pattern::replaceAll(std::string_view text, std::string_view tmpl) const {
  const int ngroups = std::min(templateGroups(tmpl), groups());
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  forEach(text, ngroups, [&](std::span<const std::string_view> g) {
    const auto start = static_cast<std::size_t>(g[0].data() - text.data());
    out.append(text.substr(copied, start - copied));
    expand(out, tmpl, g);
    copied = start + g[0].size();
  });
  out.append(text.substr(copied));
  return out;
}

std::string quoteMeta(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (const char c : s) {
    switch (c) {
      case '\\': case '.': case '+': case '*': case '?': case '(': case ')': case '|':
      case '[': case ']': case '{': case '}': case '^': case '$':
        out += '\\';
        break;
      default:
        break;
    }
    out += c;
  }
  return out;
}

}  // namespace rigscout::text
