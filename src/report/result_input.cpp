#include "report/result_input.h"

#include <zlib.h>

#include <new>

namespace pedtally::report {

struct GzipBuffer::Stream {
  z_stream z{};
  bool memberEnded = false;  // the last inflate closed a member and nothing of another came since
};

GzipBuffer::GzipBuffer(std::istream& source) : source_(source), z_(std::make_unique<Stream>()) {
  // 16 + the largest window: gzip's header and trailer, nothing else.
  const int status = inflateInit2(&z_->z, 16 + MAX_WBITS);
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  if (status != Z_OK) throw GzipError("cannot start inflating the compressed data");
}

GzipBuffer::~GzipBuffer() { inflateEnd(&z_->z); }

bool GzipBuffer::refill() {
  source_.read(in_.data(), static_cast<std::streamsize>(in_.size()));
  const auto got = static_cast<uInt>(source_.gcount());
  if (source_.bad()) throw GzipError("read error");
  z_->z.next_in = reinterpret_cast<Bytef*>(in_.data());
  z_->z.avail_in = got;
  return got > 0;
}

GzipBuffer::int_type GzipBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (ended_) return traits_type::eof();
  z_stream& z = z_->z;
  z.next_out = reinterpret_cast<Bytef*>(out_.data());
  z.avail_out = static_cast<uInt>(out_.size());
  while (z.avail_out == out_.size()) {
    if (z.avail_in == 0 && !refill()) {
      if (z_->memberEnded) {
        ended_ = true;
        return traits_type::eof();
      }
      throw GzipError("the compressed data ends before its last block (file cut short?)");
    }
    // What follows the end of a member can only be another member.
    const bool afterMember = z_->memberEnded;
    z_->memberEnded = false;
    const int status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      z_->memberEnded = true;
      if (inflateReset(&z) != Z_OK) throw GzipError("cannot go on inflating the compressed data");
    } else if (status == Z_MEM_ERROR) {
      throw std::bad_alloc();
    } else if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR) {
      throw GzipError(afterMember ? "data after the end of the compressed data that is not gzip"
                                  : std::string("damaged compressed data (") + (z.msg ? z.msg : "inflate failed") +
                                        ")");
    }
  }
  setg(out_.data(), out_.data(), out_.data() + (out_.size() - z.avail_out));
  return traits_type::to_int_type(*gptr());
}

DigestBuffer::int_type DigestBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::streamsize got = source_->sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  if (got <= 0) return traits_type::eof();
  digest_.add(buffer_.data(), static_cast<std::size_t>(got));
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(*gptr());
}

ResultInput::ResultInput(std::ifstream file, const std::string& path, bool digested)
    : file_(std::move(file)), digest_(file_.rdbuf()), bytes_(digested ? static_cast<std::streambuf*>(&digest_) : file_.rdbuf()) {
  // No result starts with the first byte of gzip's magic: it is the
  // compressed data's, and zlib checks the rest of the header.
  const bool magic = bytes_.peek() == 0x1f;
  if (!magic && path.size() > 3 && path.ends_with(".gz")) {
    throw GzipError("the name ends in .gz but the file is not gzip-compressed");
  }
  if (!magic) return;
  gzip_ = std::make_unique<GzipBuffer>(bytes_);
  text_ = std::make_unique<std::istream>(gzip_.get());
  // The buffer's errors reach the reader as they are.
  text_->exceptions(std::ios::badbit);
}

}  // namespace pedtally::report
