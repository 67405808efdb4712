// Build tool: turns a folder of web files into a C++ source file that holds
// them, compressed where that makes them smaller, as a table of
// dremo::desktop::EmbeddedFile keyed by URL path.
//
//   embed_assets FOLDER OUTPUT.cpp FUNCTION_NAME
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string deflated(const std::string& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                static_cast<uLong>(plain.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

// A C++ string literal for a URL path (printable ASCII only in practice).
std::string cpp_literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_assets FOLDER OUTPUT.cpp FUNCTION_NAME\n";
    return 2;
  }
  fs::path folder = argv[1];
  fs::path output = argv[2];
  std::string function = argv[3];

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  std::ostringstream src;
  src << "// Generated from " << fs::relative(folder, output.parent_path()).generic_string()
      << " at build time. Do not edit.\n"
      << "#include \"core/assets.h\"\n\nnamespace dremo::desktop {\n\nnamespace {\n\n";
  std::ostringstream table;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string plain = read_file(files[i]);
    std::string packed = deflated(plain);
    bool compressed = !packed.empty() && packed.size() < plain.size();
    const std::string& stored = compressed ? packed : plain;
    src << "const unsigned char kFile" << i << "[] = {";
    for (std::size_t k = 0; k < stored.size(); ++k) {
      if (k % 24 == 0) src << "\n";
      src << static_cast<unsigned>(static_cast<unsigned char>(stored[k])) << ',';
    }
    if (stored.empty()) src << "0";
    src << "\n};\n";
    std::string key = "/" + fs::relative(files[i], folder).generic_string();
    table << "    {" << cpp_literal(key) << ", kFile" << i << ", " << stored.size() << ", " << plain.size() << ", "
          << (compressed ? "true" : "false") << "},\n";
  }
  src << "const EmbeddedFile kFiles[] = {\n" << table.str();
  if (files.empty()) src << "    {\"\", nullptr, 0, 0, false},\n";
  src << "};\n\n}  // namespace\n\n"
      << "std::span<const EmbeddedFile> " << function << "() { return std::span(kFiles, "
      << (files.empty() ? "0" : "std::size(kFiles)") << "); }\n\n}  // namespace dremo::desktop\n";

  std::string text = src.str();
  if (read_file(output) != text) {
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      std::cerr << "embed_assets: cannot write " << output << "\n";
      return 1;
    }
  }
  return 0;
}
