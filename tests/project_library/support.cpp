#include "temp_dir_impl.hpp"
