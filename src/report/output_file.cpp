/*
 * Lets callers write through an ostream to a file that takes its name only at the end. Characters
 * collect in a 64 KiB buffer, go on to the stdio stream of the AtomicOutput, and are completed by
 * finish() and then publish(), in that order. Failures are turned into OutputError with the path
 * and, where known, the system's reason.
 */
#include "report/output_file.h"

#include <cerrno>
#include <cstring>

namespace pedtally::report {

namespace {

// An error of 0 adds nothing, so the message doesn't end in strerror's text for success.
std::string reason(int error) { return error ? std::string(": ") + std::strerror(error) : ""; }

}  // namespace

void OutputFile::FileBuffer::attach(std::FILE* file) {
  file_ = file;
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// The buffer is emptied even when the write fails; a short write counts as a failure and its
// characters aren't kept for another try.
bool OutputFile::FileBuffer::drain() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  const bool ok = n == 0 || std::fwrite(pbase(), 1, n, file_) == n;
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return ok;
}

// After drain() the buffer has room, so sputc stores c without coming back here. not_eof keeps a
// call with eof, which only asks for a flush, from looking like a failure.
OutputFile::FileBuffer::int_type OutputFile::FileBuffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  // Uses path_, since the parameter has been moved from.
  if (!file_.open(path_)) {
    if (file_.failure() == AtomicOutput::Failure::kRefused) throw OutputError("cannot write " + path_ + ": " + file_.reason());
    throw OutputError("cannot create a file beside " + path_ + reason(file_.error()));
  }
  buffer_.attach(file_.stream());
}

void OutputFile::commit() {
  finish();
  publish();
}

void OutputFile::finish() {
  // Once the ostream has failed it makes no more calls, so errno still holds
  // the reason of the write that failed.
  if (!out_.flush().good()) {
    // Saved first because abandon() may make calls that change errno.
    const int error = errno;
    file_.abandon();
    throw OutputError("writing " + path_ + " failed" + reason(error));
  }
  // The ostream's flush only got as far as fwrite, so a full disk may show up only here.
  if (!file_.finish()) throw OutputError("writing " + path_ + " failed" + reason(file_.error()));
}

void OutputFile::publish() {
  if (!file_.publish()) {
    throw OutputError("cannot rename the finished file to " + path_ + reason(file_.error()));
  }
}

}  // namespace pedtally::report
