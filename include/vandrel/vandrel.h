/* The whole contract between the module and a host, for C (C99 and later)
 * and C++ (C++11 and later) alike. */
#ifndef VANDREL_VANDREL_H
#define VANDREL_VANDREL_H

#include "vandrel/base.h"
#include "vandrel/com.h"
#include "vandrel/functions.h"
#include "vandrel/host_services.h"
#include "vandrel/ids.h"
#include "vandrel/module.h"
#include "vandrel/net_services.h"
#include "vandrel/version.h"

#endif /* VANDREL_VANDREL_H */
