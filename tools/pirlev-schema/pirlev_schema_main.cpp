// pirlev-schema DIR: the tables of a database folder with their fields, types, sizes, indexes,
// options and versions, one table after another in name order.
#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "app/core/schema_text.h"
#include "engine/dataset/dataset_library.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: pirlev-schema DIR\n";
    return 2;
  }
  const std::string folder = argv[1];
  if (!std::filesystem::is_directory(folder)) {
    std::cerr << "pirlev-schema: no such folder: " << folder << "\n";
    return 1;
  }
  tavrix::StartTavrixDatasets();
  int status = 0;
  try {
    std::ostringstream text;
    pirlev::WriteSchemaText(folder, text);
    std::cout << text.str();
  } catch (const std::exception& error) {
    std::cerr << "pirlev-schema: " << error.what() << "\n";
    status = 1;
  }
  tavrix::StopTavrixDatasets();
  return status;
}
