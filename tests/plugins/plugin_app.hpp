#pragma once
#include "shell/plugins/plugins.hpp"
#include "support/plugin_host.hpp"

namespace halvora::plugin_tests {
using test_support::plugin_list;
using test_support::read_file;
using test_support::real_grants;
using test_support::Reply;
using test_support::TempDir;
using PluginApp = test_support::PluginHost;
}  // namespace halvora::plugin_tests
