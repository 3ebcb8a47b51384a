/*
 * Compares paths by the file they lead to rather than by their text. outputIdentity first looks
 * for an existing file, and failing that resolves the links and identifies the directory that
 * would hold the new one. outputClash and sameOutput both rest on that identity, which a path has
 * only if its file or directory can be found.
 */
#include "files/path_identity.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "files/output_path.h"

namespace pedtally {

namespace {

struct Identity {
  dev_t device;
  ino_t inode;
  // The name also tells a directory itself from a file to be created in it, as both carry the same
  // inode.
  std::string name;  // empty for a file that exists
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> existing(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino, ""};
}

// Where `path` would be written: the file there, or its directory and name.
std::optional<Identity> outputIdentity(const std::string& path) {
  if (auto found = existing(path)) return found;
  const std::filesystem::path target(resolveOutputPath(path).path);
  const std::string dir = target.parent_path().empty() ? "." : target.parent_path().string();
  auto holder = existing(dir);
  if (!holder) return std::nullopt;
  holder->name = target.filename().string();
  return holder;
}

}  // namespace

std::string outputClash(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
  std::vector<std::pair<Identity, const std::string*>> earlier;
  for (const std::string& out : outputs) {
    const std::optional<Identity> id = out.empty() ? std::nullopt : outputIdentity(out);
    if (!id) continue;
    for (const std::string& in : inputs) {
      // A missing input has no identity and so cannot equal id, which is set here.
      if (!in.empty() && existing(in) == id) return "will not write " + out + ": it is also " + in + ", an input of the run";
    }
    for (const auto& [other, path] : earlier) {
      if (other == id) return "will not write " + out + ": it is also " + *path + ", another output of the run";
    }
    earlier.emplace_back(*id, &out);
  }
  return "";
}

bool sameOutput(const std::string& a, const std::string& b) {
  const std::optional<Identity> x = outputIdentity(a);
  // Two empty optionals compare equal, so x is tested first; otherwise two paths without an
  // identity would count as one file.
  return x && x == outputIdentity(b);
}

}  // namespace pedtally
