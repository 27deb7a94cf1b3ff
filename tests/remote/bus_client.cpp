// The test client's calls: one blocking round trip each, but for Send.
#include "bus_client.h"

#include <cstdlib>

namespace {

// Frees what sd-bus put into the error on each way out of a function. The text is gone after that,
// so Finish copies it into a string first.
struct Error {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~Error() { sd_bus_error_free(&e); }
};
// Drops the reference on the way out. m stays null when a call fails before giving a message, and
// unref accepts null.
struct Message {
    sd_bus_message* m = nullptr;
    ~Message() { sd_bus_message_unref(m); }
};

}  // namespace

BusClient::BusClient() : bus_(nullptr, sd_bus_flush_close_unref) {
    sd_bus* bus = nullptr;
    // When the open fails, bus_ stays null and Connected() tells the caller so. The deleter given
    // above sends what is still queued before it closes the connection.
    if (sd_bus_open_user(&bus) >= 0) bus_.reset(bus);
}

std::string BusClient::Finish(int r, sd_bus_error* error) {
    if (r >= 0) return "";
    if (sd_bus_error_is_set(error))
        return std::string(error->name) + ": " + (error->message ? error->message : "");
    // A failure with no named error is given as its negative number, such as "error -22".
    return "error " + std::to_string(r);
}

bool BusClient::HasOwner() {
    Error error;
    Message reply;
    int owned = 0;
    // The question goes to the bus itself, so it can be answered while the player isn't running.
    // sd-bus stores a b value in an int, so owned isn't a bool.
    return sd_bus_call_method(Raw(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner", &error.e, &reply.m, "s",
                              SERVICE) >= 0 &&
           sd_bus_message_read(reply.m, "b", &owned) >= 0 && owned;
}

std::string BusClient::Text(const char* interface, const char* name) {
    Error error;
    char* value = nullptr;
    if (sd_bus_get_property_string(Raw(), SERVICE, PATH, interface, name, &error.e, &value) < 0)
        return "";
    std::string out = value;
    std::free(value);
    return out;
}

bool BusClient::Flag(const char* interface, const char* name) {
    Error error;
    int value = 0;
    return sd_bus_get_property_trivial(Raw(), SERVICE, PATH, interface, name, &error.e, 'b',
                                       &value) >= 0 &&
           value;
}

double BusClient::Real(const char* name) {
    Error error;
    // Stays -1 when the read fails, so a caller can tell that from a real value of 0.
    double value = -1;
    sd_bus_get_property_trivial(Raw(), SERVICE, PATH, PLAYER, name, &error.e, 'd', &value);
    return value;
}

std::int64_t BusClient::Int64(const char* name) {
    Error error;
    std::int64_t value = -1;
    sd_bus_get_property_trivial(Raw(), SERVICE, PATH, PLAYER, name, &error.e, 'x', &value);
    return value;
}

std::vector<std::string> BusClient::Strings(const char* interface, const char* name) {
    Error error;
    char** values = nullptr;
    std::vector<std::string> out;
    if (sd_bus_get_property_strv(Raw(), SERVICE, PATH, interface, name, &error.e, &values) < 0)
        return out;
    // The caller owns the list and the strings in it, so the strings are freed one by one before
    // the list.
    for (char** v = values; v && *v; ++v) {
        out.push_back(*v);
        std::free(*v);
    }
    std::free(values);
    return out;
}

TrackMetadata BusClient::Metadata() {
    TrackMetadata out;
    Error error;
    Message reply;
    if (sd_bus_get_property(Raw(), SERVICE, PATH, PLAYER, "Metadata", &error.e, &reply.m, "a{sv}") <
            0 ||
        sd_bus_message_enter_container(reply.m, 'a', "{sv}") < 0)
        return out;
    // Gives 0 at the end of the array and a negative number on an error, and both end the loop
    // with what was gathered.
    while (sd_bus_message_enter_container(reply.m, 'e', "sv") > 0) {
        const char* key = nullptr;
        const char* contents = nullptr;
        char type = 0;
        // Entering a variant takes its content type, so peek_type finds that first.
        if (sd_bus_message_read(reply.m, "s", &key) < 0 ||
            sd_bus_message_peek_type(reply.m, &type, &contents) < 0 ||
            sd_bus_message_enter_container(reply.m, 'v', contents) < 0)
            return out;
        const std::string k = key, c = contents;
        const char* text = nullptr;
        // Values are told apart by type; the key is looked at just for strings. An object path
        // goes to trackId and an i to track, whatever their keys.
        if (c == "s" && sd_bus_message_read(reply.m, "s", &text) >= 0) {
            if (k == "xesam:title") out.title = text;
            if (k == "xesam:album") out.album = text;
        } else if (c == "o" && sd_bus_message_read(reply.m, "o", &text) >= 0) {
            out.trackId = text;
        } else if (c == "i") {
            sd_bus_message_read(reply.m, "i", &out.track);
        } else if (c == "x") {
            sd_bus_message_read(reply.m, "x", &out.lengthUs);
        } else if (c == "as" && sd_bus_message_enter_container(reply.m, 'a', "s") >= 0) {
            while (sd_bus_message_read(reply.m, "s", &text) > 0) out.artist.push_back(text);
            sd_bus_message_exit_container(reply.m);
        } else {
            // An unread value would make the exits below fail, and the next entry couldn't be
            // entered.
            sd_bus_message_skip(reply.m, contents);
        }
        sd_bus_message_exit_container(reply.m);  // the variant
        sd_bus_message_exit_container(reply.m);  // the entry
    }
    return out;
}

std::string BusClient::Set(const char* name, const std::string& value) {
    Error error;
    return Finish(
        sd_bus_set_property(Raw(), SERVICE, PATH, PLAYER, name, &error.e, "s", value.c_str()),
        &error.e);
}

std::string BusClient::Set(const char* name, double value) {
    Error error;
    return Finish(sd_bus_set_property(Raw(), SERVICE, PATH, PLAYER, name, &error.e, "d", value),
                  &error.e);
}

std::string BusClient::Call(const char* interface, const char* method) {
    Error error;
    return Finish(
        sd_bus_call_method(Raw(), SERVICE, PATH, interface, method, &error.e, nullptr, ""),
        &error.e);
}

std::string BusClient::Send(const char* interface, const char* method) {
    Message call;
    int r = sd_bus_message_new_method_call(Raw(), &call.m, SERVICE, PATH, interface, method);
    // Without a reply, an error from the player can't be seen here; the result covers building and
    // sending the message.
    if (r >= 0) r = sd_bus_message_set_expect_reply(call.m, 0);
    if (r >= 0) r = sd_bus_send(Raw(), call.m, nullptr);
    // No wait for an answer follows that would push the message out, so the queue is flushed here.
    if (r >= 0) r = sd_bus_flush(Raw());
    return r >= 0 ? "" : "error " + std::to_string(r);
}

std::string BusClient::Seek(std::int64_t offsetUs) {
    Error error;
    return Finish(
        sd_bus_call_method(Raw(), SERVICE, PATH, PLAYER, "Seek", &error.e, nullptr, "x", offsetUs),
        &error.e);
}

std::string BusClient::SetPosition(int track, std::int64_t positionUs) {
    Error error;
    // The variadic call needs a plain char pointer; the temporary path lives until the call has
    // returned.
    return Finish(sd_bus_call_method(Raw(), SERVICE, PATH, PLAYER, "SetPosition", &error.e, nullptr,
                                     "ox", TrackPath(track).c_str(), positionUs),
                  &error.e);
}

std::string BusClient::OpenUri(const std::string& uri) {
    Error error;
    return Finish(sd_bus_call_method(Raw(), SERVICE, PATH, PLAYER, "OpenUri", &error.e, nullptr,
                                     "s", uri.c_str()),
                  &error.e);
}
