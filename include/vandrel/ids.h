/* Every class, interface and notification ID that module and host exchange. */
#ifndef VANDREL_IDS_H
#define VANDREL_IDS_H

#include "vandrel/base.h"

VANDREL_BEGIN_DECLS

/* {CAA11AA8-8010-11D0-9A7D-000502183E13} RegistrationClass */
VANDREL_CONSTANT(Guid, kRegistrationClassId,
                 {0xCAA11AA8u, 0x8010, 0x11D0, {0x9A, 0x7D, 0x00, 0x05, 0x02, 0x18, 0x3E, 0x13}});
/* {AC3E7803-0002-8FE5-0000-080007160DC3} the registration interface (fourth operation Register) */
VANDREL_CONSTANT(Guid, kRegistrationInterfaceId,
                 {0xAC3E7803u, 0x0002, 0x8FE5, {0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3}});
/* {5ACE8E76-8011-11D0-B787-000502183E13} ScriptClass, the scripting object */
VANDREL_CONSTANT(Guid, kScriptClassId,
                 {0x5ACE8E76u, 0x8011, 0x11D0, {0xB7, 0x87, 0x00, 0x05, 0x02, 0x18, 0x3E, 0x13}});
/* {AC401FB6-0001-F9B0-0000-0800072C6326} the scripting interface (fourth operation Call) */
VANDREL_CONSTANT(Guid, kScriptInterfaceId,
                 {0xAC401FB6u, 0x0001, 0xF9B0, {0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26}});
/* {857885C6-44AE-11D0-9586-0800071F8DAB} NotifyClientClass, the notification client */
VANDREL_CONSTANT(Guid, kNotifyClientClassId,
                 {0x857885C6u, 0x44AE, 0x11D0, {0x95, 0x86, 0x08, 0x00, 0x07, 0x1F, 0x8D, 0xAB}});
/* {E58EE2CC-3D86-11D0-90AC-00059A80E82F} the notification client interface (fourth operation Notify) */
VANDREL_CONSTANT(Guid, kNotifyClientInterfaceId,
                 {0xE58EE2CCu, 0x3D86, 0x11D0, {0x90, 0xAC, 0x00, 0x05, 0x9A, 0x80, 0xE8, 0x2F}});
/* {00000001-0000-0000-C000-000000000046} COM's class-factory interface, listed for every class by */
/* DllGetClassInfo */
VANDREL_CONSTANT(Guid, kClassFactoryInterfaceId,
                 {0x00000001u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}});
/* {AB9D9921-7F02-2F99-487F-080007160DC3} HostHandles */
VANDREL_CONSTANT(Guid, kHostHandlesId,
                 {0xAB9D9921u, 0x7F02, 0x2F99, {0x48, 0x7F, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3}});
/* {3A698C20-39C3-101C-9A9F-0000C0DDAA4B} HostHeap */
VANDREL_CONSTANT(Guid, kHostHeapId,
                 {0x3A698C20u, 0x39C3, 0x101C, {0x9A, 0x9F, 0x00, 0x00, 0xC0, 0xDD, 0xAA, 0x4B}});
/* {ACC7E2B8-000A-B4D0-0000-080007160DC3} HostAppInfo */
VANDREL_CONSTANT(Guid, kHostAppInfoId,
                 {0xACC7E2B8u, 0x000A, 0xB4D0, {0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3}});
/* {AC96CF89-0045-5879-0000-0040105023FB} HostValues */
VANDREL_CONSTANT(Guid, kHostValuesId,
                 {0xAC96CF89u, 0x0045, 0x5879, {0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB}});
/* {AC96CF98-0045-5C0B-0000-0040105023FB} HostLists */
VANDREL_CONSTANT(Guid, kHostListsId,
                 {0xAC96CF98u, 0x0045, 0x5C0B, {0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB}});
/* {AC401B78-0000-FA7D-0000-0800072C6326} HostScriptCalls */
VANDREL_CONSTANT(Guid, kHostScriptCallsId,
                 {0xAC401B78u, 0x0000, 0xFA7D, {0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26}});
/* {AC96CFC0-0045-6597-0000-0040105023FB} a host service the scripting object only holds */
VANDREL_CONSTANT(Guid, kAuxServiceId,
                 {0xAC96CFC0u, 0x0045, 0x6597, {0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB}});
/* {879CDB42-EBE0-11D1-B886-000502183E13} UrlResolver */
VANDREL_CONSTANT(Guid, kUrlResolverId,
                 {0x879CDB42u, 0xEBE0, 0x11D1, {0xB8, 0x86, 0x00, 0x05, 0x02, 0x18, 0x3E, 0x13}});
/* {EFBE640B-7CAC-11D1-AA4A-00A0C9091428} BrowserHost, queried from NetPreferences */
VANDREL_CONSTANT(Guid, kBrowserHostId,
                 {0xEFBE640Bu, 0x7CAC, 0x11D1, {0xAA, 0x4A, 0x00, 0xA0, 0xC9, 0x09, 0x14, 0x28}});
/* {78EBD2F0-E30A-11D2-A6D4-00A0C9E73736} MovieNavigator */
VANDREL_CONSTANT(Guid, kMovieNavigatorId,
                 {0x78EBD2F0u, 0xE30A, 0x11D2, {0xA6, 0xD4, 0x00, 0xA0, 0xC9, 0xE7, 0x37, 0x36}});
/* {CA015FDA-3D86-11D0-8125-00059A80E82F} HostNotifications */
VANDREL_CONSTANT(Guid, kHostNotificationsId,
                 {0xCA015FDAu, 0x3D86, 0x11D0, {0x81, 0x25, 0x00, 0x05, 0x9A, 0x80, 0xE8, 0x2F}});
/* {D6D9F6A0-1639-11D0-9FAF-00A0C9008A48} the host's location class */
VANDREL_CONSTANT(Guid, kHostLocationClassId,
                 {0xD6D9F6A0u, 0x1639, 0x11D0, {0x9F, 0xAF, 0x00, 0xA0, 0xC9, 0x00, 0x8A, 0x48}});
/* {EA60B640-0B45-11D0-9FAF-00A0C9008A48} HostLocation */
VANDREL_CONSTANT(Guid, kHostLocationInterfaceId,
                 {0xEA60B640u, 0x0B45, 0x11D0, {0x9F, 0xAF, 0x00, 0xA0, 0xC9, 0x00, 0x8A, 0x48}});
/* {A7EBAA8A-78EC-11D0-9037-00059A20195A} HostStream */
VANDREL_CONSTANT(Guid, kHostStreamInterfaceId,
                 {0xA7EBAA8Au, 0x78EC, 0x11D0, {0x90, 0x37, 0x00, 0x05, 0x9A, 0x20, 0x19, 0x5A}});
/* {41E3BA47-212E-11D0-BE97-00AA00B4D34D} NetStreamClass: a stream of a URL */
VANDREL_CONSTANT(Guid, kNetStreamClassId,
                 {0x41E3BA47u, 0x212E, 0x11D0, {0xBE, 0x97, 0x00, 0xAA, 0x00, 0xB4, 0xD3, 0x4D}});
/* {D394EB1A-78EC-11D0-9037-00059A20195A} FileStreamClass: a stream of a local file */
VANDREL_CONSTANT(Guid, kFileStreamClassId,
                 {0xD394EB1Au, 0x78EC, 0x11D0, {0x90, 0x37, 0x00, 0x05, 0x9A, 0x20, 0x19, 0x5A}});
/* {3B881B5E-3E12-11D0-99A6-00059A80E82F} IdleNotification: the host's main loop is idle */
VANDREL_CONSTANT(Guid, kIdleNotificationId,
                 {0x3B881B5Eu, 0x3E12, 0x11D0, {0x99, 0xA6, 0x00, 0x05, 0x9A, 0x80, 0xE8, 0x2F}});
/* {A7B849FC-5CB2-11D0-A1BD-00059A80E82F} MovieLoadedNotification: a movie has arrived */
VANDREL_CONSTANT(Guid, kMovieLoadedNotificationId,
                 {0xA7B849FCu, 0x5CB2, 0x11D0, {0xA1, 0xBD, 0x00, 0x05, 0x9A, 0x80, 0xE8, 0x2F}});
/* {1A36EF62-019E-11D0-96CE-0800070CAF01} StreamNotification: a StreamNotice */
VANDREL_CONSTANT(Guid, kStreamNotificationId,
                 {0x1A36EF62u, 0x019E, 0x11D0, {0x96, 0xCE, 0x08, 0x00, 0x07, 0x0C, 0xAF, 0x01}});

VANDREL_END_DECLS

#endif /* VANDREL_IDS_H */
