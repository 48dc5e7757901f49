/*
 * tornavelite_host.h - the plug-in's binary interface as a host sees it.
 *
 * Plain C; include it from C or C++. Everything a host needs to load the
 * library, create an instance, drive it through its table of operations and
 * answer its callback is declared here. The plug-in's own code uses these same
 * record definitions, so a layout cannot drift between the two sides.
 *
 * On 32-bit Windows (the product build) every record has the fixed layout the
 * host platform expects; sizes and offsets are checked at compile time below.
 * On other targets (the native Linux build) pointers are pointer-sized and the
 * records grow accordingly; use sizeof, never the literal sizes.
 *
 * Calling conventions on 32-bit Windows:
 *   - the three exports and the host callback use the default C convention;
 *   - the operations of the table are member calls: the object in ECX, stack
 *     words popped by the callee (QEL_METHOD below).
 */
#ifndef TORNAVELITE_HOST_H
#define TORNAVELITE_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- calling conventions and export decoration ------------------------- */

#if defined(_WIN32) && !defined(_WIN64)
#  if defined(__GNUC__)
#    define QEL_METHOD __attribute__((thiscall))
#  else
#    define QEL_METHOD __thiscall
#  endif
#  define QEL_CDECL __cdecl
#  define QEL_IS_WIN32_ABI 1
#else
#  define QEL_METHOD
#  define QEL_CDECL
#  define QEL_IS_WIN32_ABI 0
#endif

/* Compile-time layout check usable from C11 and C++. */
#if defined(__cplusplus)
#  define QEL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#  define QEL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---- the host callback ------------------------------------------------- */

/* callback(effect, opcode, a, b): the effect's address first; b carries a
 * pointer for the opcodes that pass a record or a value address. */
typedef int32_t(QEL_CDECL *QelHostCallback)(void *effect, int32_t opcode, int32_t a, intptr_t b);

enum QelHostOpcode {
    QEL_OP_REQUEST_OPEN = 2,       /* a, b: the two words of RequestOpen (base class only) */
    QEL_OP_REQUEST_CLOSE = 3,      /* a, b: the two words of RequestClose (base class only) */
    QEL_OP_PIN_TYPE_SET = 6,       /* b: the accepted PinFormat, right after opcode 7 */
    QEL_OP_PIN_TYPE_CHANGING = 7,  /* b: the accepted PinFormat */
    QEL_OP_GET_PIN_FORMAT = 8,     /* b: a cleared PinFormat the host fills (Start) */
    QEL_OP_READ_PIN_TYPE = 9,      /* b: a PinFormat the host fills (GetParameter 0) */
    QEL_OP_GET_SETTING = 11,       /* a: 0 pin setting, 1 sample rate; b: 1 */
    QEL_OP_GET_RESOLUTION = 17,    /* a: 1; answer 2 selects 32-bit full scale */
    QEL_OP_REGISTER_PARAM = 27,    /* a: 1, 0 for the last; b: ParamDescriptor */
    QEL_OP_PARAM_CHANGED = 29,     /* a: parameter index */
    QEL_OP_PARAM_RANGE = 30,       /* a: 16; b: ParamDescriptor with the new bounds */
    QEL_OP_NOTIFY_OPEN = 129,
    QEL_OP_NOTIFY_CLOSE = 130,
    QEL_OP_CHANGE_BEGIN = 131,     /* before a change of pitch or bypass */
    QEL_OP_CHANGE_END = 132,       /* after that change */
    QEL_OP_VALUE_REPORT = 134      /* a: 2 or 7; b: address of the value */
};

/* ---- pins ------------------------------------------------------------- */

/* Sample-format bits of PinFormat.flags, tested in this order. */
enum QelSampleFormat {
    QEL_FMT_ACCEPT = 0x01,  /* takes part in the pin-type acceptance test only */
    QEL_FMT_F64 = 0x02,
    QEL_FMT_S32 = 0x04,
    QEL_FMT_S16 = 0x08,
    QEL_FMT_F32 = 0x20,
    QEL_FMT_F64_ALT = 0x40
};

/* Full scale of the host's samples, chosen by its answer to opcode 17: the
 * answer QEL_RESOLUTION_32 selects 32-bit full scale, any other 16-bit. The
 * effect works at a normalised scale where full scale is about 1.0 and
 * converts every pin, floating-point ones included, by these factors.
 * 2^31 - 256 rather than 2^31: the largest double below 2^31 that a float
 * sample scaled back up cannot round past the 32-bit range. */
#define QEL_RESOLUTION_32 2
#define QEL_FULL_SCALE_32 2147483392.0
#define QEL_FULL_SCALE_16 32768.0

/* One pin's block: 60 bytes on the 32-bit interface. */
typedef struct PinFormat {
    void *data;             /* samples or control value; 0: no data this call */
    int32_t flags;          /* sample-format bits; other bits may be set */
    int32_t reserved0;      /* not read */
    int32_t count;          /* samples in the block */
    uint8_t reserved1[44];  /* not read */
} PinFormat;

/* Filled by GetPinInfo; bytes 0..3 and 9..11 are left as the host passed them. */
typedef struct PinInfo {
    uint8_t hostOwned0[4];
    int32_t typeBits;       /* 0x02 audio pins, 0x140 the external-value pin */
    uint8_t flag;           /* 0 */
    uint8_t hostOwned1[3];
    int32_t settingA;
    int32_t settingB;
} PinInfo;

/* Written by QELVARNDefProps; the word at offset 8 is the host's. */
typedef struct DefaultProps {
    int32_t inputPins;      /* 2 */
    int32_t outputPins;     /* 1 */
    int32_t hostOwned;
    int32_t word12;         /* 7 */
    int32_t word16;         /* 1 */
} DefaultProps;

/* ---- parameters ------------------------------------------------------- */

enum QelParamIndex {
    QEL_PARAM_PIN_TYPE = 0,
    QEL_PARAM_MUTE = 1,
    QEL_PARAM_BYPASS = 2,
    QEL_PARAM_FFT_LENGTH = 3,
    QEL_PARAM_HOP_SIZE = 4,      /* not registered */
    QEL_PARAM_OVERLAP = 5,
    QEL_PARAM_PITCH_RANGE = 6,   /* three doubles: min, max, value */
    QEL_PARAM_PITCH = 7,         /* double, octaves */
    QEL_PARAM_GAIN_RANGE = 8,    /* three doubles: min, max, value (dB) */
    QEL_PARAM_GAIN = 9,          /* double, dB */
    QEL_PARAM_JOINT_GAIN = 10,
    QEL_PARAM_MIX = 11,
    QEL_PARAM_LEVEL12 = 12,      /* not registered */
    QEL_PARAM_COUNT = 13
};

/* ParamDescriptor.kind, with the size of the value in bytes. */
enum QelParamKind {
    QEL_KIND_CHOICE = 4,   /* int32 from a list (ChoiceList) */
    QEL_KIND_REAL = 7,     /* double (RealLimits or RealSpan) */
    QEL_KIND_SWITCH = 9,   /* int32 on/off (SwitchTexts) */
    QEL_KIND_PIN = 10,     /* a PinFormat, no control record */
    QEL_KIND_RANGE = 14    /* three doubles (RangeLayout) */
};

enum QelControlType {
    QEL_CONTROL_REAL_SPAN = 1,
    QEL_CONTROL_CHOICE_LIST = 2,
    QEL_CONTROL_SWITCH_TEXTS = 4,
    QEL_CONTROL_REAL_LIMITS = 5,
    QEL_CONTROL_RANGE_LAYOUT = 6
};

#define QEL_TEXT_SIZE 280

typedef struct ControlHeader {
    int32_t type;
    int32_t length;         /* the record's own size in bytes */
} ControlHeader;

typedef struct RealSpan {
    ControlHeader header;   /* type 1, length 32 */
    uint8_t flag;           /* 1 */
    uint8_t reserved[7];
    double maximum;
    double minimum;
} RealSpan;

typedef struct ChoiceItem {
    char text[QEL_TEXT_SIZE];
    const int32_t *value;   /* the int32 that choosing this entry selects */
    uint8_t unwritten[4];
} ChoiceItem;

typedef struct ChoiceList {
    ControlHeader header;   /* type 2, length 16 */
    int32_t entryCount;
    const ChoiceItem *items;
} ChoiceList;

typedef struct SwitchTexts {
    ControlHeader header;   /* type 4, length 572 */
    char onText[QEL_TEXT_SIZE];
    char offText[284];
} SwitchTexts;

typedef struct RealLimits {
    ControlHeader header;   /* type 5, length 40 */
    double maximum;
    double minimum;
    uint8_t flag;           /* 1 */
    uint8_t reserved[15];
} RealLimits;

typedef struct RangeLayout {
    ControlHeader header;   /* type 6, length 40 */
    uint8_t reserved0[8];
    char text[16];          /* the empty string */
    uint8_t style;          /* 2 */
    uint8_t reserved1[3];
    int32_t width;          /* 50 */
} RangeLayout;

/* 300 bytes on the 32-bit interface; cleared before every use. */
typedef struct ParamDescriptor {
    char name[QEL_TEXT_SIZE];
    uint8_t marker;         /* 1 in registrations, 0 in range updates */
    uint8_t reserved[3];
    int32_t kind;
    int32_t valueSize;
    int32_t index;
    const void *control;    /* a control record, or null */
} ParamDescriptor;

/* ---- the effect object as the host sees it ---------------------------- */

/* Number of 32-bit argument words each table entry takes after the object. */
#define QEL_OPERATION_COUNT 26
#define QEL_OPERATION_WORDS { 1, 1, 0, 3, 0, 3, 0, 0, 2, 2, 3, 2, 3, 0, 1, 7, 2, 0, 0, 2, 2, 3, 3, 11, 4, 0 }

typedef struct QelEffect_ QelEffectHandle; /* opaque: the object's address */

typedef void *(QEL_METHOD *QelDestroyFn)(QelEffectHandle *self, uint32_t flags);
typedef void(QEL_METHOD *QelGetNameFn)(QelEffectHandle *self, char *name);
typedef void(QEL_METHOD *QelVoidFn)(QelEffectHandle *self);
typedef int32_t(QEL_METHOD *QelProcessFn)(QelEffectHandle *self, PinFormat **inputs, PinFormat **outputs, int32_t unused);
typedef uint8_t(QEL_METHOD *QelGetPinNameFn)(QelEffectHandle *self, int32_t pin, int32_t direction, char *name);
typedef int32_t(QEL_METHOD *QelQuery0Fn)(QelEffectHandle *self);
typedef int32_t(QEL_METHOD *QelQuery1Fn)(QelEffectHandle *self, int32_t a);
typedef int32_t(QEL_METHOD *QelQuery2Fn)(QelEffectHandle *self, int32_t a, int32_t b);
typedef int32_t(QEL_METHOD *QelQuery3Fn)(QelEffectHandle *self, int32_t a, int32_t b, int32_t c);
typedef int32_t(QEL_METHOD *QelQuery7Fn)(QelEffectHandle *self, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
typedef int32_t(QEL_METHOD *QelQuery11Fn)(QelEffectHandle *self, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                          int32_t, int32_t, int32_t, int32_t, int32_t);
typedef void(QEL_METHOD *QelSetParameterFn)(QelEffectHandle *self, int32_t index, void *value, int32_t silent);
typedef int32_t(QEL_METHOD *QelGetParameterFn)(QelEffectHandle *self, int32_t index, void *value);
typedef int32_t(QEL_METHOD *QelGetPinInfoFn)(QelEffectHandle *self, int32_t pin, int32_t direction, PinInfo *info);
typedef void *(QEL_METHOD *QelGetEditorWindowFn)(QelEffectHandle *self);
typedef void(QEL_METHOD *QelSetting2Fn)(QelEffectHandle *self, int32_t value, int32_t selector);
typedef void(QEL_METHOD *QelNotice3Fn)(QelEffectHandle *self, int32_t a, int32_t b, int32_t c);
typedef int32_t(QEL_METHOD *QelStepParameterFn)(QelEffectHandle *self, int32_t a, int32_t b, int32_t index, double *value);

/* The table of operations, in slot order. */
typedef struct QelEffectTable {
    QelDestroyFn destroy;                 /*  0 flags; bit 0: free the memory */
    QelGetNameFn getName;                 /*  1 */
    QelVoidFn start;                      /*  2 */
    QelProcessFn process;                 /*  3 */
    QelVoidFn stop;                       /*  4 */
    QelGetPinNameFn getPinName;           /*  5 */
    QelQuery0Fn notifyOpen;               /*  6 */
    QelQuery0Fn notifyClose;              /*  7 */
    QelQuery2Fn requestOpen;              /*  8 */
    QelQuery2Fn requestClose;             /*  9 */
    QelSetParameterFn setParameter;       /* 10 */
    QelGetParameterFn getParameter;       /* 11 */
    QelGetPinInfoFn getPinInfo;           /* 12 */
    QelGetEditorWindowFn getEditorWindow; /* 13 */
    QelQuery1Fn spareQueryA;              /* 14 */
    QelQuery7Fn spareAcceptA;             /* 15 */
    QelQuery2Fn spareAcceptB;             /* 16 */
    QelVoidFn spareHookA;                 /* 17 */
    QelVoidFn spareHookB;                 /* 18 */
    QelSetting2Fn setSampleRate;          /* 19 */
    QelSetting2Fn setPinSetting;          /* 20 */
    QelNotice3Fn spareNoticeA;            /* 21 */
    QelQuery3Fn spareQueryB;              /* 22 */
    QelQuery11Fn spareQueryC;             /* 23 */
    QelStepParameterFn stepParameter;     /* 24 */
    QelVoidFn registerParameters;         /* 25 */
} QelEffectTable;

/* The base part that starts every effect object. */
typedef struct QelEffectBaseView {
    const QelEffectTable *table;  /*  0 */
    QelHostCallback hostCallback; /*  4 */
    uint8_t reserved0[12];        /*  8 */
    uint8_t baseFlag;             /* 20: 0 */
    uint8_t alignment[3];         /* 21 */
    intptr_t hostContext;         /* 24 */
    int32_t reserved1;            /* 28: 0 */
    int32_t reserved2;            /* 32: 0 */
    void *parentWindow;           /* 36 */
    int32_t reserved3;            /* 40: 2 */
} QelEffectBaseView;

/* Offset of the first field of the effect's own part. */
#define QEL_EFFECT_FIELDS_OFFSET sizeof(QelEffectBaseView)

/* ---- exports ---------------------------------------------------------- */

#define QEL_DISPLAY_NAME "Tornavelite"
#define QEL_DISPLAY_NAME_SIZE 12

typedef QelEffectHandle *(QEL_CDECL *QelLoadEffectFn)(QelHostCallback callback, intptr_t hostContext, void *parentWindow);
typedef void(QEL_CDECL *QelDefPropsFn)(char *name, int32_t *value, DefaultProps *props);
typedef int32_t(QEL_CDECL *QelUnLoadEffectFn)(QelEffectHandle *effect);

/* Export names and ordinals. */
#define QEL_EXPORT_LOAD "LoadEffect"          /* ordinal 1 */
#define QEL_EXPORT_DEFPROPS "QELVARNDefProps" /* ordinal 2 */
#define QEL_EXPORT_UNLOAD "UnLoadEffect"      /* ordinal 3 */

/* ---- layout checks for the 32-bit interface --------------------------- */

#if QEL_IS_WIN32_ABI
QEL_STATIC_ASSERT(sizeof(void *) == 4, "the 32-bit interface has 32-bit pointers");
QEL_STATIC_ASSERT(sizeof(PinFormat) == 60, "PinFormat is 60 bytes");
QEL_STATIC_ASSERT(offsetof(PinFormat, flags) == 4 && offsetof(PinFormat, count) == 12, "PinFormat fields");
QEL_STATIC_ASSERT(sizeof(PinInfo) == 20 && offsetof(PinInfo, typeBits) == 4 && offsetof(PinInfo, flag) == 8 &&
                      offsetof(PinInfo, settingA) == 12 && offsetof(PinInfo, settingB) == 16,
                  "PinInfo layout");
QEL_STATIC_ASSERT(sizeof(DefaultProps) == 20, "DefaultProps is five words");
QEL_STATIC_ASSERT(sizeof(ParamDescriptor) == 300 && offsetof(ParamDescriptor, marker) == 280 &&
                      offsetof(ParamDescriptor, kind) == 284 && offsetof(ParamDescriptor, valueSize) == 288 &&
                      offsetof(ParamDescriptor, index) == 292 && offsetof(ParamDescriptor, control) == 296,
                  "ParamDescriptor layout");
QEL_STATIC_ASSERT(sizeof(RealSpan) == 32 && offsetof(RealSpan, flag) == 8 && offsetof(RealSpan, maximum) == 16 &&
                      offsetof(RealSpan, minimum) == 24,
                  "RealSpan layout");
QEL_STATIC_ASSERT(sizeof(ChoiceList) == 16 && offsetof(ChoiceList, entryCount) == 8 && offsetof(ChoiceList, items) == 12,
                  "ChoiceList layout");
QEL_STATIC_ASSERT(sizeof(ChoiceItem) == 288 && offsetof(ChoiceItem, value) == 280, "ChoiceItem layout");
QEL_STATIC_ASSERT(sizeof(SwitchTexts) == 572 && offsetof(SwitchTexts, onText) == 8 && offsetof(SwitchTexts, offText) == 288,
                  "SwitchTexts layout");
QEL_STATIC_ASSERT(sizeof(RealLimits) == 40 && offsetof(RealLimits, maximum) == 8 && offsetof(RealLimits, minimum) == 16 &&
                      offsetof(RealLimits, flag) == 24,
                  "RealLimits layout");
QEL_STATIC_ASSERT(sizeof(RangeLayout) == 40 && offsetof(RangeLayout, text) == 16 && offsetof(RangeLayout, style) == 32 &&
                      offsetof(RangeLayout, width) == 36,
                  "RangeLayout layout");
QEL_STATIC_ASSERT(sizeof(QelEffectTable) == 26 * 4, "26 operations");
QEL_STATIC_ASSERT(sizeof(QelEffectBaseView) == 44 && offsetof(QelEffectBaseView, hostCallback) == 4 &&
                      offsetof(QelEffectBaseView, baseFlag) == 20 && offsetof(QelEffectBaseView, hostContext) == 24 &&
                      offsetof(QelEffectBaseView, reserved1) == 28 && offsetof(QelEffectBaseView, reserved2) == 32 &&
                      offsetof(QelEffectBaseView, parentWindow) == 36 && offsetof(QelEffectBaseView, reserved3) == 40,
                  "base part layout");
#endif

#ifdef __cplusplus
}
#endif

#endif /* TORNAVELITE_HOST_H */
