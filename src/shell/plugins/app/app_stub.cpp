/*
 * Defines the same factory as app_plugin.cpp, so link only one.
 */
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
std::unique_ptr<Plugin> make_app_plugin() { return make_unavailable_plugin("app"); }
}
