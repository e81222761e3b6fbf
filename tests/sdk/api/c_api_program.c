/* Drives the flat API from plain C: lifecycle, handle checks, argument checks that need no
 * device, and a section built, parsed and freed. Exit status 0 when every check holds. */
#include <stdio.h>
#include <string.h>

#include <netsdk/netsdk.h>

/* Runs one straight sequence in main against the real library with no device present, so the calls
   checked either act locally or are refused. CHECK_EQ records each mismatch in g_failures and
   carries on, so one run reports all of them. The order matters: the Init count built up at the
   start is used up by the Cleanup calls at the end, and the checks in between need the initialised
   state. */
static int g_failures = 0;

/* Evaluates expr once into got_ but want a second time when the check fails, so want must have no
   side effects. Both sides are compared as long, which is why strings go through strcmp and
   pointers through a comparison with NULL. The do/while makes the macro a single statement. */
#define CHECK_EQ(expr, want)                                                                   \
    do {                                                                                       \
        long got_ = (long)(expr);                                                              \
        if (got_ != (long)(want)) {                                                            \
            fprintf(stderr, "%s:%d: %s gave %ld, want %ld\n", __FILE__, __LINE__, #expr, got_, \
                    (long)(want));                                                             \
            ++g_failures;                                                                      \
        }                                                                                      \
    } while (0)

static long OnMessage(long handle, long code, void* data, void* user) {
    (void)handle, (void)code, (void)data, (void)user;
    return 0;
}

static long OnConfig(long handle, unsigned long code, const char* xml, void* user) {
    (void)handle, (void)code, (void)xml, (void)user;
    return 0;
}

int main(void) {
    DEV_LAN_CFG lan;
    DEV_LAN_CFG back;
    char* text;
    int marker = 0;
    char addr[4096];

    /* Two Inits are made on purpose: the first two Cleanups near the end balance them. */
    CHECK_EQ(NetSdk_Init(), 0);
    CHECK_EQ(NetSdk_Init(), 0);
    CHECK_EQ(NetSdk_CheckState(), 0);
    CHECK_EQ(NetSdk_SetAutoReconnect(0, 1), 0);
    CHECK_EQ(NetSdk_SetMessageCallback(OnMessage, &marker), 0);
    CHECK_EQ(NetSdk_SetConfigCallback(OnConfig, &marker), 0);

    /* Arguments refused before anything is made. */
    CHECK_EQ(NetSdk_Login("127.0.0.1", 0, "admin", "admin"), NETSDK_ERR_INVALID_PARAM);
    CHECK_EQ(NetSdk_Login("127.0.0.1", 65536, "admin", "admin"), NETSDK_ERR_INVALID_PARAM);
    CHECK_EQ(NetSdk_Login(NULL, 80, "admin", "admin"), NETSDK_ERR_INVALID_PARAM);
    CHECK_EQ(NetSdk_GetConfig(0, NETSDK_CFG_GET_LAN), NETSDK_ERR_INVALID_HANDLE);
    CHECK_EQ(NetSdk_Reboot(123456), NETSDK_ERR_INVALID_HANDLE);
    CHECK_EQ(NetSdk_Logout(7), NETSDK_ERR_INVALID_HANDLE);
    /* No device is logged in, so handle 1 names nothing. The expected codes therefore show that
       the command, the preset number and the firmware file are checked before the handle. */
    CHECK_EQ(NetSdk_PTZControl(1, 25, 3, 5), NETSDK_ERR_INVALID_COMMAND);
    CHECK_EQ(NetSdk_PTZPreset(1, 7, 300), NETSDK_ERR_INVALID_COMMAND);
    CHECK_EQ(NetSdk_PTZPreset(1, 39, 256), NETSDK_ERR_INVALID_PARAM);
    CHECK_EQ(NetSdk_UpgradeDevice(1, "/nonexistent/firmware.bin"), NETSDK_ERR_FILE_OPEN);
    CHECK_EQ(NetSdk_SetUserDevData(1, NULL, 4), -1);
    CHECK_EQ(NetSdk_StopRealPlay(42), NETSDK_ERR_INVALID_REALPLAY_HANDLE);
    CHECK_EQ(NetSdk_CheckTalkParam(8000, 16, 1, NULL, NULL), -1);
    CHECK_EQ(strcmp(NetSdk_GetFileName("a\\b/c.jpg"), "c.jpg"), 0);

    /* The search object, without sending anything: an empty list. */
    CHECK_EQ(NetSdk_GetSearchCount(), 0);
    CHECK_EQ(NetSdk_GetSearchDevice(0, addr), NETSDK_ERR_INVALID_PARAM);
    CHECK_EQ(NetSdk_GetLocalAddress(7, addr, (int)sizeof addr), NETSDK_ERR_INVALID_PARAM);
    CHECK_EQ(NetSdk_SearchNoOp(addr, 4), 0);
    CHECK_EQ(NetSdk_RestoreDefaultBySerial(""), NETSDK_ERR_INVALID_PARAM);

    /* A section through the per-section API. */
    memset(&lan, 0, sizeof lan);
    snprintf(lan.IPAddress, sizeof lan.IPAddress, "%s", "192.168.1.20");
    text = NetSdk_BuildLANConfig(&lan);
    CHECK_EQ(text != NULL, 1);
    /* Cleared first, so the address compared below can only come from the parsed text. */
    memset(&back, 0, sizeof back);
    CHECK_EQ(NetSdk_ParseLANConfig(&back, text), 0);
    CHECK_EQ(strcmp(back.IPAddress, "192.168.1.20"), 0);
    CHECK_EQ(NetSdk_SetLANConfig(99, &lan), NETSDK_ERR_INVALID_HANDLE);
    CHECK_EQ(NetSdk_FreeXmlText(text), 0);
    CHECK_EQ(NetSdk_FreeXmlText(NULL), -1);

    /* Counted cleanup: the flag is set by every call. */
    CHECK_EQ(NetSdk_Cleanup(), 0);
    /* One Init is still outstanding here, yet the SDK already reports closing. A later Init lifts
       that state again. */
    CHECK_EQ(NetSdk_CheckState(), NETSDK_ERR_SDK_CLOSING);
    CHECK_EQ(NetSdk_GetConfig(1, NETSDK_CFG_GET_LAN), NETSDK_ERR_SDK_CLOSING);
    CHECK_EQ(NetSdk_Cleanup(), 0);
    CHECK_EQ(NetSdk_Login("127.0.0.1", 80, "admin", "admin"), NETSDK_ERR_SDK_CLOSING);
    CHECK_EQ(NetSdk_Init(), 0);
    CHECK_EQ(NetSdk_CheckState(), 0);
    CHECK_EQ(NetSdk_Cleanup(), 0);

    if (g_failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", g_failures);
        return 1;
    }
    printf("flat API checks passed\n");
    return 0;
}
