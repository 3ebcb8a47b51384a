/*
 * Cuts the byte stream of a text VCF into lines of bounded length and hands the leading # lines to
 * htslib as one header text. Bytes pass from the file through a 64 KiB buffer into the caller's
 * line. Unread bytes stay in that buffer between calls, so the records after the header must be
 * read through the same VcfTextLines object.
 */
#include "prep/vcf_text.h"

#include <htslib/bgzf.h>
#include <htslib/hfile.h>

#include <cstring>
#include <memory>

#include "prep/line_reader.h"

namespace pedtally::prep {

// Appends what the buffer holds up to the next newline, refilling it from
// the file first when it is empty; `ended` is set when the newline was met
// (not taken into the line). False at the end of the file.
bool VcfTextLines::appendChunk(kstring_t& line, std::size_t cap, bool& ended) {
  if (next_ == filled_) {
    const ssize_t n = file_->is_bgzf ? bgzf_read(file_->fp.bgzf, buffer_.data(), buffer_.size())
                                     : hread(file_->fp.hfile, buffer_.data(), buffer_.size());
    if (n < 0) throw InputError(path_ + ": cannot read: the file is damaged or unreadable");
    if (n == 0) return false;
    next_ = 0;
    filled_ = static_cast<std::size_t>(n);
  }
  const char* data = buffer_.data() + next_;
  const std::size_t available = filled_ - next_;
  const char* newline = static_cast<const char*>(std::memchr(data, '\n', available));
  const std::size_t take = newline ? static_cast<std::size_t>(newline - data) : available;
  // Checked before the copy, so the line never grows past the cap. line_ counts finished lines,
  // hence the + 1.
  if (line.l + take > cap) failLineTooLong(path_, line_ + 1, cap);
  if (kputsn(data, take, &line) < 0) {
    throw InputError(path_ + ":" + std::to_string(line_ + 1) + ": cannot allocate memory for the line");
  }
  ended = newline != nullptr;
  // ended adds 1 to step over the newline: with "ab\ncd" take is 2 and next_ moves by 3, to the c.
  next_ += take + ended;
  return true;
}

bool VcfTextLines::next(kstring_t& line, std::size_t cap) {
  ks_clear(&line);
  // Tells an empty line, whose chunk adds no bytes but still returns true, from the end of the
  // file.
  bool any = false;
  ended_ = false;
  while (!ended_ && appendChunk(line, cap, ended_)) any = true;
  if (!any) return false;
  ++line_;
  if (line.l > 0 && line.s[line.l - 1] == '\r') line.s[--line.l] = '\0';
  if (!line.s && kputsn("", 0, &line) < 0) throw InputError(path_ + ": cannot allocate memory");
  return true;
}

bcf_hdr_t* readVcfTextHeader(VcfTextLines& lines) {
  kstring_t line = KS_INITIALIZE, text = KS_INITIALIZE;
  const std::unique_ptr<kstring_t, void (*)(kstring_t*)> freeLine(&line, ks_free);
  const std::unique_ptr<kstring_t, void (*)(kstring_t*)> freeText(&text, ks_free);
  for (;;) {
    if (!lines.next(line, kVcfHeaderLineCap)) {
      failAt(lines.path(), 0, "a VCF header ending in the line #CHROM", "the end of the file");
    }
    if (line.l == 0 || line.s[0] != '#') {
      failAt(lines.path(), lines.line(), "a VCF header line (## or #CHROM)",
             shown(std::string(line.s, line.l)));
    }
    // next() took the newline off, and the header parser needs it to tell the lines apart.
    if (kputsn(line.s, line.l, &text) < 0 || kputsn("\n", 1, &text) < 0) {
      throw InputError(lines.path() + ": cannot allocate memory for the header");
    }
    if (std::strncmp(line.s, "#CHROM", 6) == 0) break;
  }
  bcf_hdr_t* hdr = bcf_hdr_init("r");
  if (!hdr || bcf_hdr_parse(hdr, text.s) != 0) {
    // No smart pointer holds hdr yet, so it is freed before the error is raised; on success the
    // caller owns it.
    if (hdr) bcf_hdr_destroy(hdr);
    failAt(lines.path(), 0, "a VCF header", "none that htslib can read");
  }
  return hdr;
}

}  // namespace pedtally::prep
