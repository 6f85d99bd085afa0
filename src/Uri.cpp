/*
 * Parses, resolves and prints generic URIs, and narrows them to addresses an HTTP client can use.
 * Parsing cuts the text into parts and checks each against the characters allowed there, keeping
 * the authority as one string. The same splitAuthority that validates it during parsing takes it
 * apart again in toHttpUrl, where stricter rules for scheme, host and port apply. Resolving works
 * on parsed parts and cleans dot segments from the path it builds.
 */
#include "Uri.h"

#include <cstdint>
#include <vector>

namespace ql {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Maps ASCII letters only, independent of the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// True when every character of `text` is unreserved, a sub-delimiter, one of `extra`, or a
// well-formed percent-escape.
bool allowed(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both hex digits must lie inside the text, so "%4" at the end is refused while "%41"
      // passes.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
    } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool validScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool isIpv4(std::string_view host) {
  int parts = 0;
  std::size_t i = 0;
  // The bound includes the end position, so a trailing dot yields an empty last part and is
  // refused.
  while (i <= host.size()) {
    std::size_t end = host.find('.', i);
    if (end == std::string_view::npos) end = host.size();
    std::string_view part = host.substr(i, end - i);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (!isDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (part.size() > 1 && part[0] == '0')) return false;
    ++parts;
    i = end + 1;
  }
  return parts == 4;
}

// An IPv6 literal in one of the forms of RFC 4291 2.2: at most eight groups of up to four hex
// digits, at most one "::", and an IPv4 tail counting as two groups.
bool isIpv6(std::string_view text) {
  if (text.size() < 2) return false;
  std::size_t gap = text.find("::");
  // Searching from one character further on also catches ":::", where two gaps overlap.
  if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) {
    return false;
  }
  int groups = 0;
  std::vector<std::string_view> pieces;
  auto split = [&pieces](std::string_view part) {
    // An empty side of the gap adds no piece, which lets "::" and "::1" through; a stray single
    // colon still leaves an empty piece that fails below.
    if (part.empty()) return;
    std::size_t i = 0;
    while (true) {
      std::size_t end = part.find(':', i);
      pieces.push_back(part.substr(i, end == std::string_view::npos ? end : end - i));
      if (end == std::string_view::npos) break;
      i = end + 1;
    }
  };
  if (gap == std::string_view::npos) {
    split(text);
  } else {
    split(text.substr(0, gap));
    split(text.substr(gap + 2));
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    if (i + 1 == pieces.size() && piece.find('.') != std::string_view::npos) {
      if (!isIpv4(piece)) return false;
      groups += 2;
      continue;
    }
    if (piece.empty() || piece.size() > 4) return false;
    for (char c : piece) {
      if (!isHex(c)) return false;
    }
    ++groups;
  }
  return gap == std::string_view::npos ? groups == 8 : groups < 8;
}

struct Authority {
  std::string host;  // brackets removed
  bool ip_literal = false;
  std::string port;
};

std::optional<Authority> splitAuthority(std::string_view authority) {
  Authority out;
  // Cuts at the last "@". Any earlier one stays in the user part, where it is not an allowed
  // character, so "a@b@c" is refused.
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    if (!allowed(authority.substr(0, at), ":")) return std::nullopt;
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  // Brackets are handled first because the colons inside an IPv6 literal would otherwise be taken
  // for the port separator.
  if (!authority.empty() && authority[0] == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(authority.substr(1, close - 1));
    out.ip_literal = true;
    if (!isIpv6(out.host)) return std::nullopt;
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    // With several colons, as in "a:b:80", the host part keeps one and fails the check below.
    std::size_t colon = authority.rfind(':');
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (!allowed(host, "")) return std::nullopt;
    out.host = std::string(host);
  }
  // An empty port, as in "host:", passes; size and range are left to toHttpUrl.
  for (char c : port) {
    if (!isDigit(c)) return std::nullopt;
  }
  out.port = std::string(port);
  return out;
}

// A name the resolver can be asked for: labels of letters, digits and hyphens, or an IPv4
// address. Escapes and other characters, though the generic syntax allows them, name no host.
bool isDnsName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t i = 0;
  // A name ending in one dot leaves the loop here, because the position after that dot equals the
  // size.
  while (i < host.size()) {
    std::size_t end = host.find('.', i);
    if (end == std::string_view::npos) end = host.size();
    std::string_view label = host.substr(i, end - i);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      // A single trailing dot (a rooted name) is allowed.
      return label.empty() && end == host.size() && i > 0;
    }
    for (char c : label) {
      if (!isAlpha(c) && !isDigit(c) && c != '-') return false;
    }
    i = end + 1;
  }
  return true;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./") {
      input.remove_prefix(2);
    } else if (input.substr(0, 3) == "/./") {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.substr(0, 4) == "/../" || input == "/..") {
      // The slash after the dots stays in the input, because it begins the next segment.
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      std::size_t last = output.rfind('/');
      // A ".." with nothing left to drop just leaves the output empty, so a path cannot climb
      // above its root.
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      std::size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      if (next == std::string_view::npos) next = input.size();
      output.append(input.substr(0, next));
      input.remove_prefix(next);
    }
  }
  return output;
}

}  // namespace

// The order of the cuts matters: a fragment may contain "?", and a query may contain ":" and "/",
// so each is removed before the next delimiter is searched for. The flags record that a delimiter
// was present, which keeps "x?" distinct from "x".
std::optional<Uri> Uri::parse(std::string_view text) {
  Uri uri;
  // The split of RFC 3986 appendix B, then a check of each part.
  std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    uri.has_fragment_ = true;
    uri.fragment_ = std::string(text.substr(hash + 1));
    if (!allowed(uri.fragment_, ":@/?")) return std::nullopt;
    text = text.substr(0, hash);
  }
  std::size_t question = text.find('?');
  if (question != std::string_view::npos) {
    uri.has_query_ = true;
    uri.query_ = std::string(text.substr(question + 1));
    if (!allowed(uri.query_, ":@/?")) return std::nullopt;
    text = text.substr(0, question);
  }
  std::size_t colon = text.find(':');
  std::size_t slash = text.find('/');
  // A colon behind the first slash belongs to the path, as in "a/b:c".
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    std::string_view scheme = text.substr(0, colon);
    // A colon in a relative reference's first segment is not allowed either.
    if (!validScheme(scheme)) return std::nullopt;
    uri.scheme_ = lowered(scheme);
    text.remove_prefix(colon + 1);
  }
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    std::size_t end = text.find('/');
    // The path therefore starts with a slash or is empty whenever there is an authority.
    if (end == std::string_view::npos) end = text.size();
    uri.has_authority_ = true;
    uri.authority_ = std::string(text.substr(0, end));
    // Only the validity counts here; the split parts are thrown away and the original spelling is
    // kept.
    if (!splitAuthority(uri.authority_)) return std::nullopt;
    text.remove_prefix(end);
  }
  uri.path_ = std::string(text);
  if (!allowed(uri.path_, ":@/")) return std::nullopt;
  return uri;
}

// Takes parts from the reference as far as it has them and fills the rest from the base. The
// fragment comes from the reference alone, so it is set before the branches; a base fragment is
// not carried over.
Uri Uri::resolve(const Uri& base, const Uri& reference) {
  // RFC 3986 section 5.2.2, strict form.
  Uri target;
  target.has_fragment_ = reference.has_fragment_;
  target.fragment_ = reference.fragment_;
  if (reference.isAbsolute()) {
    target = reference;
    target.path_ = removeDotSegments(reference.path_);
    return target;
  }
  target.scheme_ = base.scheme_;
  if (reference.has_authority_) {
    target.has_authority_ = true;
    target.authority_ = reference.authority_;
    target.path_ = removeDotSegments(reference.path_);
    target.has_query_ = reference.has_query_;
    target.query_ = reference.query_;
    return target;
  }
  target.has_authority_ = base.has_authority_;
  target.authority_ = base.authority_;
  // An empty path means the same document: the base path is kept as it is, and the base query too
  // unless the reference brings its own, even an empty one.
  if (reference.path_.empty()) {
    target.path_ = base.path_;
    target.has_query_ = reference.has_query_ || base.has_query_;
    target.query_ = reference.has_query_ ? reference.query_ : base.query_;
    return target;
  }
  if (reference.path_[0] == '/') {
    target.path_ = removeDotSegments(reference.path_);
  } else {
    std::string merged;
    if (base.has_authority_ && base.path_.empty()) {
      merged = "/" + reference.path_;
    } else {
      std::size_t last = base.path_.rfind('/');
      // Everything after the base's last slash is replaced: "/a/b/c" with "../d" merges to
      // "/a/b/../d", which becomes "/a/d".
      merged = (last == std::string::npos ? "" : base.path_.substr(0, last + 1)) + reference.path_;
    }
    target.path_ = removeDotSegments(merged);
  }
  target.has_query_ = reference.has_query_;
  target.query_ = reference.query_;
  return target;
}

std::string Uri::encodeQueryValue(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    if (isUnreserved(c)) {
      out += c;
    } else {
      // A plain char may be negative for bytes from 80 hex up, which would index outside the digit
      // table. The two bytes of "é" come out as "%C3%A9".
      auto byte = static_cast<std::uint8_t>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// Changes nothing but spaces and tabs, which parse refuses, so escapes already in the address are
// not escaped twice.
std::string Uri::escapeBlanks(std::string_view address) {
  std::string out;
  for (char c : address) {
    if (c == ' ') {
      out += "%20";
    } else if (c == '\t') {
      out += "%09";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<HttpUrl> Uri::toHttpUrl() const {
  if (scheme_ != "http" && scheme_ != "https") return std::nullopt;
  if (!has_authority_) return std::nullopt;
  std::optional<Authority> authority = splitAuthority(authority_);
  if (!authority || authority->host.empty()) return std::nullopt;
  // An IPv6 host was already checked by splitAuthority and would fail the name rules because of
  // its colons.
  if (!authority->ip_literal && !isDnsName(authority->host)) return std::nullopt;
  HttpUrl url;
  url.scheme = scheme_;
  url.host = lowered(authority->host);
  if (authority->port.empty()) {
    url.port = scheme_ == "https" ? 443 : 80;
  } else {
    // Five digits at most keep std::stoi from overflowing and throwing; the range check then turns
    // away 0 and 65536 to 99999.
    if (authority->port.size() > 5) return std::nullopt;
    int port = std::stoi(authority->port);
    if (port < 1 || port > 65535) return std::nullopt;
    url.port = static_cast<std::uint16_t>(port);
  }
  url.target = path_.empty() ? "/" : path_;
  if (url.target[0] != '/') return std::nullopt;
  if (has_query_) url.target += "?" + query_;
  return url;
}

// Delimiters follow the flags, not the contents, so an empty query or fragment keeps its mark. The
// scheme comes out in lower case after parse, the other parts as they were written.
std::string Uri::toString() const {
  std::string out;
  if (!scheme_.empty()) out += scheme_ + ":";
  if (has_authority_) out += "//" + authority_;
  out += path_;
  if (has_query_) out += "?" + query_;
  if (has_fragment_) out += "#" + fragment_;
  return out;
}

}  // namespace ql
