#pragma once
#include "support/plugin_host.hpp"

namespace halvora::test_host {
using test_support::plugin_list;
using test_support::PluginHost;
using test_support::real_grants;
using test_support::Reply;
}  // namespace halvora::test_host
