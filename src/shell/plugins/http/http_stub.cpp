/*
 * Supplies the "http" plugin as an unavailable one, without any transfer code.
 */
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
std::unique_ptr<Plugin> make_http_plugin() { return make_unavailable_plugin("http"); }
}
