// The replicated world's flat C functions: present in the engine library
// under their exact names, and usable as the game module uses them.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "vorn2/streams.h"
#include "vorn2/wire_saved_game.h"

namespace {

// Asks nm for the symbols the library defines in its dynamic table, the ones another module can
// link to, and returns their bare names. If the pipe cannot be opened or nm prints nothing, the
// set is empty, which expectExported reports as a failure of its own.
std::set<std::string> exportedNames() {
    std::string command = std::string("nm -D --defined-only '") + VORN_BIN_DIR + "/libvorn2.so'";
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    // A longer line arrives in pieces, and its tail is then stored as a stray name. That does no
    // harm to the lookups, because the C names wanted here are far shorter.
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // nm prints address, type and name, so "0000000000001a20 T wire_World_update" yields
        // wire_World_update. A line without a blank is kept whole.
        size_t blank = s.rfind(' ');
        names.insert(blank == std::string::npos ? s : s.substr(blank + 1));
    }
    pclose(pipe);
    return names;
}

// These are complete symbol names, looked up without a prefix. The comparison is letter for
// letter, so delete_wire_ObjectFactoy has to be exported in exactly this spelling.
const std::vector<std::string> kCreationExports = {
    "new_wire_World", "new_wire_Object", "new_wire_Object_pcchar_pcchar_bool_bool",
    "new_wire_Version_woapi", "new_wire_Version_float_pcchar_pcchar", "new_wire_Version_wvapi",
    "new_wire_Version_wobj_pcchar_pcchar", "new_wire_ObjectFactory", "delete_wire_ObjectFactoy", "new_wire_Observer",
};

// Entries lack the wire_World_ prefix, which the test adds. A leading underscore is part of the
// operation, so "_tick" is looked up as wire_World__tick, with two underscores. C functions cannot
// be overloaded, so variants carry a suffix, as getObserver_int and getObserver_pvoid do.
const std::vector<std::string> kWorldOperations = {
    "construct", "destroy", "preConstruct", "postConstruct", "preDestroy", "postDestroy", "update",
    "resetGame", "pauseGame", "resumeGame", "isGamePaused", "_pauseGame", "_resumeGame",
    "isFullyPaused", "requestRemotePauseGame", "requestRemoteResumeGame", "requestRemoteResetGame",
    "onPauseGameRequest", "onResumeGameRequest", "onResetGameRequest", "keepAlive", "_postSave",
    "_postLoad", "updateAddedRemovedObservers", "syncInbound", "ageObjects", "delDeadObjects",
    "updateObservers", "syncOutbound", "observerConnecting", "observerAdded",
    "observerDisconnecting", "observerDeleted", "objectAdded", "objectDeleted", "delObject",
    "giveObject", "commitAddDel", "empty", "objectsBegin", "objectsNext", "objectsEnd",
    "getObject", "addObserver", "delObserver", "delAllObservers", "hasObservers", "numObservers",
    "observersBegin", "observersNext", "observersEnd", "getObserver_int", "getObserver_pvoid",
    "forceGroups", "dumpObjects", "gameCurrent", "appCurrent", "elapsedApp", "elapsedGame",
    "getFrameCount", "_beginUpdate", "_endUpdate", "_tick", "_updateElapsed", "_sampleTime",
    "_resetElapsed", "setTimer", "sleep", "setBandwidth", "onBandwidthChanged", "initNetworkTransports",
    "setMaxConnections", "setPassword", "listen", "deafen", "poll", "accept", "connect",
};

// Looked up behind wire_Object_. Pairs such as shouldAge and shouldAge_bool, or getMainVersion and
// getMainVersion_const, are separate symbols, and both have to be present.
const std::vector<std::string> kObjectOperations = {
    "destroy", "isDestroyed_const", "finalize", "ageTo_u_Time", "shouldAge", "shouldAge_bool",
    "diffNew", "diffDelete", "getType", "getTypeName", "getObjectDescription", "getName",
    "constructObject", "constructVersion", "cloneMainVersion", "getMainVersion",
    "getMainVersion_const", "_setMainVersion", "postSave_wgs", "postLoad_wgl", "_saveFixupCount",
    "_saveSerializeLength", "_saveSerialize_pchar_ppchar", "getRelevance_wo_int", "hasGroups",
    "isNetStatic", "setWorld_ww", "getWorld", "onVersionAck_wv_wo", "createdFrom", "deletedFrom",
    "createdIn", "deletedIn", "isLocal", "isRemote", "getOwner", "setValidObserver",
    "setInvalidObserver", "setNonSynchronized", "isNonSynchronized", "getValidObserver",
    "copyValidObserver", "isValid_const", "clearAutoIsolate", "isAutoIsolate", "getKey", "numKeys", "imageHandle", "fromImageHandle",
};

// Looked up behind wire_Version_. Names shared with the object list, such as finalize and
// getWorld, become different symbols through the prefix.
const std::vector<std::string> kVersionOperations = {
    "diff", "_serializeVersion", "_serializeObject", "fixupCount", "serializeLength", "cleanup",
    "ageTo", "unserialize", "getGroups", "_groups_const", "_groups_uint", "lock", "unlock",
    "finalize", "_saveFixupCount", "_saveSerializeLength", "_saveSerialize", "setObject",
    "getObject", "getObject_const", "getWorld", "isLocal", "isRemote", "isMain", "isPrimary",
};

// Looked up behind wire_Observer_. Here send and _send are two entries that differ only by the
// second underscore in wire_Observer__send, so dropping one as a duplicate would lose a check.
const std::vector<std::string> kObserverOperations = {
    "finalize", "beginFrame_double", "syncInbound", "doUpdate", "syncOutbound", "endFrame",
    "onGamePaused", "onGameResumed", "onGameReset", "_processBuffer_uint_uint_pcchar",
    "_disconnect", "_challenge", "connect", "disconnect", "doneSending", "makeDummyConnection",
    "isDummy", "useClientConnectionSequence", "keepAlive", "isLocal", "getName_pchar_int",
    "getStatus_const", "getError", "setError", "_validate", "_abortConnection_pcchar",
    "_sendPacket_int", "getGreeting", "setGreeting_pcchar", "getGoodbye", "setGoodbye_pcchar",
    "getAppCode", "setAppCode_pcchar", "getPeerGreeting", "setPeerGreeting_pcchar",
    "getPeerGoodbye", "setPeerGoodbye_pcchar", "getPeerAppCode", "setPeerAppCode_pcchar",
    "setBandwidth_int_int", "getPeerIncomingBandwidth", "getPeerOutgoingBandwidth",
    "enableIncomingBandwidthMonitor_bool", "setPacketSize_int", "getPacketSize",
    "setPacketRate_int", "getPacketRate", "enablePingMonitor_bool", "resetPingMeasurement",
    "getPingMeasurement", "setLogging_int", "requestRemotePauseGame", "requestRemoteResumeGame",
    "requestRemoteResetGame", "isRemoteGamePaused", "areCreationsPending", "isFullySynced", "send",
    "_send", "newBuffer_const", "receive", "getId", "getWorld", "setObjectFactory",
    "getObjectFactory", "getObserverObject", "createdRemotely", "setAckNotify",
};

// Looked up behind wire_ObserverObject_. setAckNotify is also in the observer list, and the two
// are checked independently.
const std::vector<std::string> kObserverObjectOperations = {
    "getObject", "getVersion", "getVersions", "hasVersions", "numVersions", "createdRemotely",
    "isFullySynced", "setIsolated", "isIsolated", "setAckNotify", "forceGroups", "getForcedGroups",
};

// Full names again, because saver, loader and their common functions use different prefixes and
// the new_ and delete_ functions put theirs in front.
const std::vector<std::string> kSavedGameExports = {
    "wire_SavedGame_read_pv_int_pint", "wire_SavedGame_write_pv_int", "wire_SavedGame_Eof",
    "wire_SavedGame_Status", "wire_SavedGame_Tell", "wire_SavedGame_Size_const",
    "wire_SavedGame_Flush", "wire_SavedGame_Seek_int_int", "wire_SavedGame_getGameId",
    "wire_SavedGame_getClientId", "wire_SavedGame_getFileFormatVersion",
    "wire_SavedGame_operatorGenericIO", "new_wire_GameSaver", "delete_wire_GameSaver",
    "wire_GameSaver_setGameId", "wire_GameSaver_setClientId", "wire_GameSaver_setHeaderString",
    "wire_GameSaver_beginChunk", "wire_GameSaver_endChunk", "wire_GameSaver_writeSync",
    "wire_GameSaver_writeString", "wire_GameSaver_getIndex_wobj", "wire_GameSaver_getIndex_wobs",
    "wire_GameSaver_writePointer_wobj", "wire_GameSaver_writePointer_wobs",
    "new_wire_GameLoader", "delete_wire_GameLoader", "wire_GameLoader_readHeader",
    "wire_GameLoader_getHeaderString", "wire_GameLoader_readChunk_rpchar_crpchar",
    "wire_GameLoader_freeChunk", "wire_GameLoader_skipChunk", "wire_GameLoader_seekChunk",
    "wire_GameLoader_seekBookmark", "wire_GameLoader_readSync",
    "wire_GameLoader_readString_pchar_int", "wire_GameLoader_readVersion",
    "wire_GameLoader_freeVersion", "wire_SavedGame_getWorld", "wire_GameSaver_writeVersion_wver",
    "wire_GameLoader_getObject_int", "wire_GameLoader_getObserver_int",
    "wire_GameLoader_assignObserverIndex", "wire_GameLoader_readObjectPointer",
    "wire_GameLoader_readObserverPointer",
    "wire_GameSaver_saveGameToFile_pcchar", "wire_GameLoader_loadGame",
};

// Joins without a separator, so the prefix has to end in its own underscore. The order of the
// operations is kept.
std::vector<std::string> prefixed(const std::string& prefix, const std::vector<std::string>& ops) {
    std::vector<std::string> names;
    for (const std::string& op : ops) names.push_back(prefix + op);
    return names;
}

void expectExported(const std::vector<std::string>& wanted) {
    // Static, so nm runs once, on the first call, and later lists reuse the result.
    static const std::set<std::string> names = exportedNames();
    // A fatal check leaves only this function, not the calling test, so the remaining lists are
    // still tried. Without it an empty set would be reported as hundreds of missing names.
    ASSERT_FALSE(names.empty()) << "nm found no symbols in libvorn2.so";
    for (const std::string& name : wanted) EXPECT_TRUE(names.count(name)) << name;
}

}  // namespace

// Presence is all this proves: a C symbol carries no parameter types, so a changed signature would
// still pass here.
TEST(WireExports, EveryFamilyIsExported) {
    expectExported(kCreationExports);
    expectExported(prefixed("wire_World_", kWorldOperations));
    expectExported(prefixed("wire_Object_", kObjectOperations));
    expectExported(prefixed("wire_Version_", kVersionOperations));
    expectExported(prefixed("wire_Observer_", kObserverOperations));
    expectExported(prefixed("wire_ObserverObject_", kObserverObjectOperations));
    expectExported(kSavedGameExports);
}

TEST(WireExports, GameReadsASavedGameHeader) {
    // The numbers are four bytes each, lowest byte first: 9 comes back as the game id and FE FF FF
    // FF as client id -2. The text follows its length, 5, and has no terminator in the file.
    const unsigned char file[] = {0, 0, 0, 0, 9, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,
                                  1, 0, 0, 0, 2, 0, 0, 0, 5, 'm', 'a', 'p', ' ', '1'};
    GenericIORef* stream = new_ArrayIO(true, 64);
    GenericOI_write(stream, file, sizeof file);
    // Writing left the position at the end, so the stream is rewound before the header is read
    // from it.
    GenericOI_Seek(stream, 0, 0);
    wire_SavedGameRef* loader = new_wire_GameLoader(nullptr);
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(wire_GameLoader_readHeader(loader, stream));
    EXPECT_STREQ(wire_GameLoader_getHeaderString(loader), "map 1");
    EXPECT_EQ(wire_SavedGame_getGameId(loader), 9);
    EXPECT_EQ(wire_SavedGame_getClientId(loader), -2);
    EXPECT_EQ(wire_SavedGame_getFileFormatVersion(loader), 0);
    // Between steps no stream is attached.
    EXPECT_NE(wire_SavedGame_Eof(loader), 0);
    // The loader seen as a plain stream must also report the end while nothing is attached, and a
    // null loader converts to a null stream.
    GenericIORef* asStream = wire_SavedGame_operatorGenericIO(loader);
    EXPECT_NE(GenericOI_Eof(asStream), 0);
    EXPECT_EQ(wire_SavedGame_operatorGenericIO(nullptr), nullptr);
    // The loader goes first and the test still deletes the stream itself, so the stream stays the
    // caller's to free. Deleting a null loader has to be accepted.
    delete_wire_GameLoader(loader);
    delete_wire_GameLoader(nullptr);
    delete_GenericIO(stream);

    wire_SavedGameRef* saver = new_wire_GameSaver(nullptr);
    wire_GameSaver_setGameId(saver, 77);
    EXPECT_EQ(wire_SavedGame_getGameId(saver), 77);
    // A client id that was never set reads as -1, and a null object has the index -1 as well, so
    // neither can be mistaken for the value 0.
    EXPECT_EQ(wire_SavedGame_getClientId(saver), -1);
    EXPECT_EQ(wire_GameSaver_getIndex_wobj(saver, nullptr), -1);
    delete_wire_GameSaver(saver);
}
