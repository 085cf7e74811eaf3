// nubo-pack-table <dist folder> <blob out> <source out>
// Packs the built front end into the Brotli file table that nubo-album embeds.
#include <iostream>

#include "desktop/file_table.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: nubo-pack-table <dist folder> <blob out> <source out>\n";
    return 2;
  }
  try {
    nubo::pack_file_table(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "nubo-pack-table: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
