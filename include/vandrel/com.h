/* The COM layout every interface follows, in both directions: the object's
 * first member points to a table of function pointers whose slots 0 to 2 are
 * QueryInterface, AddRef and Release, the rest in documented slot order.
 * Tables are explicit structs, never C++ virtual functions: their layout is
 * data we control. A slot the contract does not use is a reserved entry so
 * later slots keep their numbers.
 *
 * Every slot is a VANDREL_CALL function: whoever implements a table (the host
 * for its services, the module for its interface objects) defines each
 * operation with VANDREL_CALL, and the caller calls through the typed slot.
 *
 * Notices inside calls. A host slot marked "Notices may arrive" may deliver
 * the host's notifications (idle, stream, movie loaded) to the module's
 * registered clients before it returns, as if the main loop had run. The
 * module handles each at once, so it keeps no address into its own handles
 * across such a call. A notice is never delivered inside another: while the
 * module is inside Notify, a host slot it calls holds back what falls due
 * until Notify has returned. The module's own slots (Register, Call, Notify)
 * and its exports see a notice only inside a host slot they call. */
#ifndef VANDREL_COM_H
#define VANDREL_COM_H

#include "vandrel/base.h"

VANDREL_BEGIN_DECLS

/* A reserved slot: never called by the module; a host may leave it null. */
typedef void (*ReservedSlot)(void);

/* Slots 0 to 2 of an interface whose self type is Self (a typedef name).
 *   QueryInterface: caller passes an interface ID and an out address; on 0 the
 *     out address holds a new reference that the caller releases.
 *   AddRef / Release: add or give back one reference; answer the new count
 *     (informational only: nobody relies on the number except the module's own
 *     interface objects, which answer their refCount). */
#define VANDREL_COM_BASE(Self)                                                          \
    ResultCode(VANDREL_CALL* QueryInterface)(Self * self, const Guid* iid, void** out); \
    int32_t(VANDREL_CALL* AddRef)(Self * self);                                         \
    int32_t(VANDREL_CALL* Release)(Self * self)

/* Any COM-layout object, seen only through its three base operations. */
typedef struct ComObject ComObject;
typedef struct ComObjectOps {
    VANDREL_COM_BASE(ComObject);
} ComObjectOps;
struct ComObject {
    const ComObjectOps* ops;
};

/* The slot number of an operation table member. */
#define VANDREL_SLOT(Ops, member) (offsetof(Ops, member) / sizeof(void*))
VANDREL_STATIC_ASSERT(VANDREL_SLOT(ComObjectOps, Release) == 2);

VANDREL_END_DECLS

#ifdef __cplusplus
namespace vandrel {

// Gives back a reference of any COM-layout object, if there is one.
template <class T>
inline void releaseRef(T* object) {
    if (object != nullptr) object->ops->Release(object);
}

}  // namespace vandrel
#endif

#endif /* VANDREL_COM_H */
