// A session manager of the smallest kind for the end-to-end runs (XSMP through libSM): it takes
// clients and, on a line on standard input, asks each to save ("save": the session ends,
// "checkpoint": it goes on), tells them the shut-down was cancelled ("cancel") or to die ("die").
// What the clients answer comes back as lines on standard output; the first line is
// "address ADDR", the value for SESSION_MANAGER.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The session-protocol side of each client. The ICE connections beneath are listed apart, because
// main polls those; both entries must go when a client leaves.
std::vector<SmsConn> clients;
std::vector<IceConn> connections;

// Flushes every line, since standard output into a pipe is block-buffered and the reader would
// otherwise wait for an answer already given.
void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Removes the first match and returns at once, because erase invalidates the iterator; an item not
// in the list is ignored.
template <typename T>
void drop(std::vector<T>& list, T item) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == item) {
            list.erase(it);
            return;
        }
}

// A client without a previous ID gets a generated one, which is allocated and so freed here after
// the reply. A previous ID is accepted unchecked; returning 0 would reject it.
Status registerClient(SmsConn c, SmPointer, char* previousId) {
    char* id = previousId ? previousId : SmsGenerateClientID(c);
    SmsRegisterClientReply(c, id);
    say("registered");
    if (!previousId) std::free(id);
    return 1;
}

void interactRequest(SmsConn c, SmPointer, int) {
    say("interact-request");
    SmsInteract(c);
}

// Only reports the client's wish; the other clients hear of a cancelled shut-down when the
// "cancel" command comes.
void interactDone(SmsConn, SmPointer, Bool cancel) {
    say(cancel ? "interact-done cancel" : "interact-done");
}

// Sends the request back to the client that made it, with its own parameters. The unnamed last
// flag, which asks for a save of all clients, is ignored.
void saveRequest(SmsConn c, SmPointer, int type, Bool shutdown, int style, Bool fast, Bool) {
    SmsSaveYourself(c, type, shutdown, style, fast);
}

void phase2Request(SmsConn c, SmPointer) {
    say("phase2-request");
    SmsSaveYourselfPhase2(c);
}

void saveDone(SmsConn, SmPointer, Bool success) {
    say(success ? "save-done" : "save-done failed");
}

// The ICE connection must be fetched before SmsCleanUp, which frees c. Turning shutdown
// negotiation off makes IceCloseConnection close without asking the peer. Dropping the connection
// from the list first is what lets main skip it if it was also due in the same round.
void closeConnection(SmsConn c, SmPointer, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    drop(clients, c);
    IceConn ice = SmsGetIceConnection(c);
    drop(connections, ice);
    SmsCleanUp(c);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    say("closed");
}

// The callback owns the properties and the array holding them, so both are freed; nothing is
// stored, which is why getProperties answers with none.
void setProperties(SmsConn, SmPointer, int n, SmProp** props) {
    for (int i = 0; i < n; ++i)
        SmFreeProperty(props[i]);
    std::free(props);
}

void deleteProperties(SmsConn, SmPointer, int n, char** names) {
    for (int i = 0; i < n; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn c, SmPointer) {
    SmsReturnProperties(c, 0, nullptr);
}

// The mask tells libSM which callbacks are filled in, so a bit and its assignment below must be
// added or removed together.
Status newClient(SmsConn c, SmPointer, unsigned long* mask, SmsCallbacks* cb, char**) {
    clients.push_back(c);
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    cb->register_client.callback = registerClient;
    cb->interact_request.callback = interactRequest;
    cb->interact_done.callback = interactDone;
    cb->save_yourself_request.callback = saveRequest;
    cb->save_yourself_phase2_request.callback = phase2Request;
    cb->save_yourself_done.callback = saveDone;
    cb->close_connection.callback = closeConnection;
    cb->set_properties.callback = setProperties;
    cb->delete_properties.callback = deleteProperties;
    cb->get_properties.callback = getProperties;
    return 1;
}

// The default handler ends the process when a client goes away.
void ioError(IceConn) {}

Bool anyHost(char*) {
    return True;
}

void command(const char* line) {
    // Walks a copy, so the loop stays valid even if a call in it ends up changing clients.
    // Commands match by prefix because fgets leaves the line feed on the line.
    for (SmsConn c : std::vector<SmsConn>(clients)) {
        if (std::strncmp(line, "save", 4) == 0)
            SmsSaveYourself(c, SmSaveBoth, True, SmInteractStyleAny, False);
        else if (std::strncmp(line, "checkpoint", 10) == 0)
            SmsSaveYourself(c, SmSaveBoth, False, SmInteractStyleAny, False);
        else if (std::strncmp(line, "cancel", 6) == 0)
            SmsShutdownCancelled(c);
        else if (std::strncmp(line, "die", 3) == 0)
            SmsDie(c);
    }
    // Said once per line read, even with no clients or an unknown command, so the caller can wait
    // for it.
    say("sent");
}

}  // namespace

int main() {
    char error[256];
    IceSetIOErrorHandler(ioError);
    if (!SmsInitialize("kwsm", "1.0", newClient, nullptr, anyHost, sizeof error, error)) {
        std::fprintf(stderr, "session_manager: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listen = nullptr;
    if (!IceListenForConnections(&count, &listen, sizeof error, error)) {
        std::fprintf(stderr, "session_manager: %s\n", error);
        return 1;
    }
    const char* address = nullptr;
    for (int i = 0; i < count; ++i) {
        IceSetHostBasedAuthProc(listen[i], anyHost);
        char* id = IceGetListenConnectionString(listen[i]);
        // Takes the first address with the local transport; the six characters compared are
        // "local/".
        if (!address && std::strncmp(id, "local/", 6) == 0) address = id;
    }
    if (!address) {
        std::fprintf(stderr, "session_manager: no local address\n");
        return 1;
    }
    std::printf("address %s\n", address);
    std::fflush(stdout);

    for (;;) {
        // The order is fixed: standard input at 0, the listeners from 1, then the open connections
        // from 1 + count. With two listeners, open[0] is at fds[3].
        std::vector<pollfd> fds{{0, POLLIN, 0}};
        for (int i = 0; i < count; ++i)
            fds.push_back({IceGetListenConnectionNumber(listen[i]), POLLIN, 0});
        // A snapshot, because the handling below adds to and removes from connections while the
        // indexes into fds must keep matching.
        const std::vector<IceConn> open = connections;
        for (IceConn ice : open)
            fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
        // Waits without a time limit; an interrupted poll starts over with a fresh set.
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        // Any event counts, including a hang-up: when the input is closed, fgets returns null and
        // the program ends with 0.
        if (fds[0].revents) {
            char line[64];
            if (!std::fgets(line, sizeof line, stdin)) return 0;
            command(line);
        }
        for (int i = 0; i < count; ++i) {
            if (!fds[1 + i].revents) continue;
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(listen[i], &status);
            if (!ice) continue;
            // Processes messages until the connection is accepted or refused, as the handshake
            // takes several; an I/O error ends the wait, and the connection is then closed below.
            while (IceConnectionStatus(ice) == IceConnectPending)
                if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) break;
            if (IceConnectionStatus(ice) == IceConnectAccepted)
                connections.push_back(ice);
            else
                IceCloseConnection(ice);
        }
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (!fds[1 + count + i].revents) continue;
            bool still = false;
            for (IceConn c : connections)
                still = still || c == open[i];
            if (!still) continue;  // closed by a client's close request meanwhile
            // The client went away without a close request, so closeConnection never ran and its
            // clean-up is done here, reported as "lost" rather than "closed". This works only
            // because ioError returns instead of ending the process.
            if (IceProcessMessages(open[i], nullptr, nullptr) == IceProcessMessagesIOError) {
                drop(connections, open[i]);
                for (SmsConn c : std::vector<SmsConn>(clients))
                    if (SmsGetIceConnection(c) == open[i]) {
                        drop(clients, c);
                        SmsCleanUp(c);
                    }
                IceSetShutdownNegotiation(open[i], False);
                IceCloseConnection(open[i]);
                say("lost");
            }
        }
    }
}
