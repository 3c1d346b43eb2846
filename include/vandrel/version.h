/* The version of this contract. The module reports its own version in the
 * class-information list (classVersion, kModuleVersionWord); a host compares
 * the two with the version word below. */
#ifndef VANDREL_VERSION_H
#define VANDREL_VERSION_H

#define VANDREL_VERSION_MAJOR 10
#define VANDREL_VERSION_MINOR 1
#define VANDREL_VERSION_PATCH 1
#define VANDREL_VERSION_TEXT "10.1.1"

/* The class version word of a module built from this contract: the three
 * version numbers in the top three bytes, 0xC0 in the lowest. Unsigned
 * arithmetic without casts, so that this header needs no other and a host's
 * -Wold-style-cast finds nothing here. */
#define VANDREL_VERSION_WORD                                                     \
    ((VANDREL_VERSION_MAJOR * 0x1000000u) | (VANDREL_VERSION_MINOR * 0x10000u) | \
     (VANDREL_VERSION_PATCH * 0x100u) | 0xC0u)

#endif /* VANDREL_VERSION_H */
