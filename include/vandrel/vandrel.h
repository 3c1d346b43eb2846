// The whole contract between the module and a host.
#pragma once

#include "vandrel/base.h"
#include "vandrel/com.h"
#include "vandrel/host_services.h"
#include "vandrel/ids.h"
#include "vandrel/module.h"
#include "vandrel/net_services.h"
