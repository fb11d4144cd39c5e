// Hostile pages: the near-miss pieces of each kind, repeated to the size asked for.
#include "pagegen/hostile_pages.h"

#include <algorithm>

#include "pagegen/markup.h"
#include "pagegen/names.h"
#include "pagegen/rng.h"
#include "pagegen/site.h"

namespace rigscout::pagegen {

namespace {

// No entry holds a NUL byte, so each view built from its literal keeps the full length; an entry
// with \0 in it would be cut there. The array size is written out, so a size larger than the list
// would leave empty views to be picked.
constexpr std::array<std::string_view, 8> kInvalid = {
    "\xff",         "\xfe\xfe", "\xc3",         "\xe2\x82",           // lone and truncated leads
    "\xed\xa0\x80", "\xc0\xaf", "\x80\x80\x80", "\xf4\x90\x80\x80"};  // surrogate, overlong,
                                                                      // stray, too large

void unclosedRow(std::string& out, Rng& rng) {
  // Every draw comes from the page's one generator, so adding or dropping a draw here changes all
  // the content after it for the same seed.
  const std::size_t id = rng.between(1, 99999);
  // No case writes </tr>, and neither do the other pieces of a mixed page, so a search for the
  // row's end from any of these openings runs to the end of the page.
  switch (rng.below(6)) {
    case 0:
      // A whole product row but for its </tr>.
      out += "<tr id=\"cpu" + num(id) +
             "\"><td><a href=\"/cpu.php?cpu=AMD+Ryzen+5+3600X&amp;id=" + num(id) +
             "\">AMD Ryzen 5 3600X</a></td><td>17,762</td><td>" + num(id) +
             "</td><td>73.98</td><td>$240.10*</td>\n";
      break;
    case 1:
      out += "<tr><td><a href=\"/gpu.php?gpu=Radeon+RX+6650+XT&amp;id=" + num(id) +
             "\">Radeon RX 6650 XT\n";
      break;
    case 2:
      out += "<tr><td>Label " + num(id) + "\n";
      break;
    case 3:
      out += "<tr><th>Socket:</th><td>AM4 " + num(id) + "\n";
      break;
    case 4:
      out += "<td>17,762</td><td>";
      break;
    default:
      out += "<tr class=\"odd\"><td><a href=\"/cpu.php?cpu=X&amp;id=" + num(id) +
             "\">X</a></td><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td>";
  }
}

void unclosedScript(std::string& out, Rng& rng) {
  // No case holds the exact text </script> or </style>, only forms with a space before the '>', a
  // shortened name or no '>' at all. A piece with a real closer would end the run of unclosed
  // blocks.
  switch (rng.below(7)) {
    case 0:
      out += "<script type=\"text/javascript\">var q = \"<tr><td>\" + " + num(rng.below(1000)) +
             " + \"</td>\";\n";
      break;
    case 1:
      out += "<style>.x" + num(rng.below(1000)) + " { color: red; }\n";
      break;
    case 2:
      // With no '>' of its own, this tag takes in whatever follows up to the next '>', which
      // belongs to a later piece.
      out += "<script";
      break;
    case 3:
      out += "<SCRIPT src=\"/js/a.js\"></script ></scrip></SCRIPT\n";
      break;
    case 4:
      out += "<scripting><style type=\"text/css\"></style ></styl>";
      break;
    case 5:
      // The two literals join into "</script" without a '>'. No piece starts with '>', so the next
      // one cannot complete the closer by accident.
      out +=
          "<script>if (a < b && b > c) { x = '<div>'; }</scr"
          "ipt";
      break;
    default:
      out += "<script async defer\n data-x=\"" + num(rng.below(99999)) + "\">";
  }
}

void unclosedH1Text(std::string& out, Rng& rng) {
  switch (rng.below(7)) {
    case 0:
      out += "AMD Ryzen 5 3600X PassMark CPU Mark ";
      break;
    case 1:
      out += "<span class=\"x\">Intel &amp; Core</span> ";
      break;
    case 2:
      // Near misses of the closer: another level, a cut name, a space before the name, a space
      // after it. The last tag opens a further h1 inside the one still open.
      out += "</h2></h</ h1></h1 ><h1>";
      break;
    case 3:
      // One decoding pass turns &amp;nbsp; into the text &nbsp; and a second pass would turn that
      // into a space, so the piece shows how often entities are decoded.
      out += "&nbsp;&amp;nbsp; &#39; \t\n";
      break;
    case 4:
      out += "<title>Videocard Benchmarks ";
      break;
    case 5:
      out += "<b>bold<i>italic ";
      break;
    default:
      out += "Radeon RX 6650 XT Videocard Benchmarks\n";
  }
}

void hrefRun(std::string& out, Rng& rng) {
  // Draws 6 to 9 all fall to the default, the bare opening. Except in case 3, the attribute's
  // quote stays open, so the value runs on into later pieces until the same kind of quote turns
  // up.
  switch (rng.below(10)) {
    case 0:
      out += "<tr><td><a href=\"/cpu.php?";
      break;
    case 1:
      out += "<tr><td><a href=\"/cpu.php?cpu=AMD+Ryzen&amp;id=";
      break;
    case 2:
      out += "<tr><td><a href='/gpu.php?gpu=";
      break;
    case 3:
      out += "<tr><td><a href=\"/cpu.php?cpu=A&amp;id=" + num(rng.below(9999)) + "\">";
      break;
    case 4:
      out += "<tr> <td> <a  href=\"";
      break;
    case 5:
      out += "<TR><TD><A HREF=\"video_lookup.php?gpu=";
      break;
    default:
      out += "<tr><td><a href=\"";
  }
}

// Pieces aimed at the detail parser: selected-product blocks and rating blocks that never
// complete, label pairs that run too long.
void detailNearMiss(std::string& out, Rng& rng) {
  const std::size_t id = rng.between(1, 9999);
  switch (rng.below(9)) {
    case 0:
      // The id is drawn anew in each call, so a pk item from a later piece matches this variable
      // only by chance.
      out += "var cpuDetailsId = " + num(id) + ";\n";
      break;
    case 1:
      out += "<li class=\"selected\" id=\"pk" + num(id) + "\"><a onclick=\"showCompare('1,234', '" +
             num(id);
      break;
    case 2:
      out += "<li id=\"rk" + num(id) + "\"><span class=\"count\">" + num(id);
      break;
    case 3:
      out += "<span class=\"prdname\">AMD <span class=\"mark-neww\">17,762<span class=\"count\">";
      break;
    case 4:
      out += "Average CPU Mark<div class=\"r\"><div>Multithread Rating</div><div>n/a ";
      break;
    case 5:
      out += "Single Thread Rating</div><div class=\"v\">";
      break;
    case 6:
      out += "<strong>";
      out.append(rng.between(60, 120), 'L');
      break;
    case 7: {
      // A label pair whose value is 300 two-byte characters on one line.
      out += "<strong>Label:</strong> ";
      // 300 characters make 600 bytes, so a length limit counted in bytes and one counted in
      // characters cut this value at different places.
      for (std::size_t i = 0; i < 300; ++i) out += "\xc3\xa9";
      out += '\n';
      break;
    }
    default:
      // Each decoding pass peels one layer: &amp;amp;amp; gives &amp;amp;, then &amp;, then a bare
      // ampersand. The divs are never closed, so nesting deepens with each such piece.
      out += "&amp;amp;amp;&nbsp;&nbsp;<div><div><div><div>";
  }
}

// A "<tr" opening in one of the shapes a row tag can take, without the tag's '>'.
void trOpening(std::string& out, Rng& rng) {
  // hostilePage adds the single '>' that all these openings share, so a '>' in any case here would
  // end the run early. "<track" starts like a row tag but is a different one.
  switch (rng.below(8)) {
    case 0:
      out += "<tr";
      break;
    case 1:
      out += "<TR class=\"row\"";
      break;
    case 2:
      out += "<tr\n";
      break;
    case 3:
      out += "<Tr id=\"r" + num(rng.below(99999)) + "\" ";
      break;
    case 4:
      out += "<track";
      break;
    case 5:
      out += "<tr <td";
      break;
    case 6:
      out += "<tr <th class='x'";
      break;
    default:
      out += "<tr ";
  }
}

// A "<b" or "<strong" opening (or one the label pattern takes for it), without the tag's '>'.
void labelOpening(std::string& out, Rng& rng) {
  // As with the row openings, no case may contain '>'. "<br" shares its first letters with "<b"
  // and so tests where the tag name is taken to end.
  switch (rng.below(6)) {
    case 0:
      out += "<b";
      break;
    case 1:
      out += "<strong";
      break;
    case 2:
      out += "<B class=\"label\"";
      break;
    case 3:
      out += "<STRONG\n";
      break;
    case 4:
      out += "<br";
      break;
    default:
      out += "<b <strong ";
  }
}

// A product row the list parser reads, its link single-quoted and no double quote in it; the
// invalid bytes go into the link text, as a byte between two rows would end their run.
void singleQuotedRow(std::string& out, Rng& rng) {
  const std::size_t id = rng.between(1, 99999);
  const std::string name = productName(Site::cpu, rng);
  // The braces matter: elements of a braced list are evaluated left to right, so the draws happen
  // in a fixed order. As plain function arguments their order would be up to the compiler, and one
  // seed could give different pages.
  out += cat({"<tr><td><a href='/cpu.php?cpu=", formEscape(name), "&amp;id=", num(id), "'>",
              htmlEscape(name), rng.percent(10) ? rng.pick(kInvalid) : "", "</a></td><td>",
              withCommas(rng.between(500, 70000)), "</td><td>", num(rng.between(1, 5000)),
              "</td><td>", cents(rng.between(100, 40000)), "</td><td>$",
              cents(rng.between(5000, 200000)), "</td></tr>\n"});
}

}  // namespace

std::string_view hostileName(Hostile kind) {
  // There is no default, so a compiler that warns about unhandled enumerators can point out a new
  // kind; the return below the switch catches values outside the list.
  switch (kind) {
    case Hostile::unclosedRows:
      return "unclosed_rows";
    case Hostile::unclosedScripts:
      return "unclosed_scripts";
    case Hostile::unclosedH1:
      return "unclosed_h1";
    case Hostile::hrefRuns:
      return "href_runs";
    case Hostile::mixed:
      return "mixed";
    case Hostile::trOpenings:
      return "tr_openings";
    case Hostile::trOpeningsSpace:
      return "tr_openings_space";
    case Hostile::labelOpenings:
      return "label_openings";
    case Hostile::singleQuotedRows:
      return "single_quoted_rows";
  }
  return "unknown";
}

// Builds the page in steps: an opening for the kind, random pieces until piecesEnd is reached, an
// ending for the kinds that need one, then a cut to exactly `bytes`. Small sizes cut into the
// opening itself, and zero gives an empty page.
std::string hostilePage(Hostile kind, std::size_t bytes, std::uint64_t seed) {
  Rng rng(seed);
  std::string out;
  // The loop stops only once a piece has reached or crossed the limit, so the page overshoots
  // before it is cut; the spare room takes that without a reallocation for pieces such as the
  // 600-byte label value.
  out.reserve(bytes + 1024);
  switch (kind) {
    case Hostile::unclosedScripts:
      // The whole page is the title, so its cleaning meets every unclosed script.
      out += "<html><head><title>";
      break;
    case Hostile::unclosedH1:
      out += "<html><head><title>AMD Ryzen 5 3600X - PassMark CPU Mark\n<body><h1 class=\"x\">";
      break;
    default:
      out += "<html><body><table>\n";
  }
  // The openings that share one '>' fill the page up to where that '>' goes.
  std::size_t piecesEnd = bytes;
  // One byte is kept for the '>': 100 bytes give 99 of openings. The min keeps zero from wrapping
  // round to a huge size.
  if (kind == Hostile::trOpenings) piecesEnd = bytes - std::min<std::size_t>(bytes, 1);
  if (kind == Hostile::trOpeningsSpace || kind == Hostile::labelOpenings) piecesEnd = bytes / 2;
  while (out.size() < piecesEnd) {
    // Each kind needs a case here that appends something; without one the page would grow only by
    // the occasional invalid bytes below.
    switch (kind) {
      case Hostile::unclosedRows:
        unclosedRow(out, rng);
        break;
      case Hostile::unclosedScripts:
        unclosedScript(out, rng);
        break;
      case Hostile::unclosedH1:
        unclosedH1Text(out, rng);
        break;
      case Hostile::hrefRuns:
        hrefRun(out, rng);
        break;
      case Hostile::mixed:
        switch (rng.below(5)) {
          case 0:
            unclosedRow(out, rng);
            break;
          case 1:
            unclosedScript(out, rng);
            break;
          case 2:
            unclosedH1Text(out, rng);
            break;
          case 3:
            hrefRun(out, rng);
            break;
          default:
            detailNearMiss(out, rng);
        }
        break;
      case Hostile::trOpenings:
      case Hostile::trOpeningsSpace:
        trOpening(out, rng);
        break;
      case Hostile::labelOpenings:
        labelOpening(out, rng);
        break;
      case Hostile::singleQuotedRows:
        singleQuotedRow(out, rng);
        break;
    }
    if (kind != Hostile::singleQuotedRows && rng.percent(4)) out += rng.pick(kInvalid);
  }
  switch (kind) {
    case Hostile::trOpenings:
      out.resize(piecesEnd);
      out += '>';
      break;
    case Hostile::trOpeningsSpace: {
      static constexpr std::string_view kSpace = " \t\n\r\f";
      // For 1000 bytes, the openings are cut to 500, the '>' is the 501st byte and 499 bytes of
      // white space follow.
      out.resize(piecesEnd);
      out += '>';
      while (out.size() < bytes) out += kSpace[rng.below(kSpace.size())];
      break;
    }
    case Hostile::labelOpenings:
      out.resize(piecesEnd);
      out += ">Socket:</strong>";
      // The max stops this resize from cutting the closing tag on small pages; the last resize
      // does that. For 1000 bytes, 500 of openings and these 17 leave 483 newlines, so the label
      // is complete but has no value.
      out.resize(std::max(bytes, out.size()), '\n');
      break;
    default:
      break;
  }
  if (kind == Hostile::unclosedScripts) {
    // Close the title in the last bytes so that the whole page is its content.
    static constexpr std::string_view kClose = "</title>";
    // The max keeps sizes under eight from wrapping below zero. For 1000 bytes the content is cut
    // to 992 and the closer fills the last eight.
    out.resize(std::max(bytes, kClose.size()) - kClose.size());
    out += kClose;
  }
  // By now every kind has at least `bytes` bytes, so this only shortens and never pads with NULs.
  // The cut may fall inside a tag or a multi-byte character.
  out.resize(bytes);
  return out;
}

}  // namespace rigscout::pagegen
