// What the sanitizers are told of the WebRTC libraries, for every test
// program that runs the real back end.

// GLib keeps a block of its own to the end of the process (GStreamer's and
// libsoup's one-time set-up), and a peer whose pipeline is still being
// stopped on its own thread at exit leaves its DTLS state with OpenSSL;
// ours are checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\nleak:libcrypto.so\n"; }
// GStreamer, libnice, usrsctp and libsoup order their threads with atomics
// and locks of their own that ThreadSanitizer does not see (they are not
// built with it). Reports from inside them are not shown (called_from_lib,
// for the libraries that stay loaded, as one that is unloaded ends the run;
// race, for leaf libraries that never call back into ours), nor the copy of
// a received message, which a library thread wrote and handed over to the
// callback. Races in our own code between our threads are still reported.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so\ncalled_from_lib:libgobject-2.0.so\ncalled_from_lib:libgio-2.0.so\n"
           "called_from_lib:libgstreamer-1.0.so\ncalled_from_lib:libgstbase-1.0.so\n"
           "called_from_lib:libgstwebrtc-1.0.so\ncalled_from_lib:libsoup-3.0.so\n"
           // GStreamer's plugins, which it never unloads.
           "called_from_lib:libgstwebrtc.so\ncalled_from_lib:libgstsctp.so\ncalled_from_lib:libgstdtls.so\n"
           "called_from_lib:libgstnice.so\ncalled_from_lib:libgstsrtp.so\n"
           "race:libgiognutls.so\nrace:libgnutls.so\nrace:libtasn1.so\nrace:libssl.so\nrace:libcrypto.so\n"
           "race:libusrsctp\nrace:libnice.so\nrace:libgmodule-2.0.so\n"
           // libnice's UPnP (GUPnP, GSSDP) sends on sockets from its own
           // thread; a descriptor number it closed and the test reused is
           // ordered through the kernel only.
           "race:libgupnp-1.6.so\nrace:libgupnp-igd-1.0.so\nrace:libgssdp-1.6.so\n"
           "race:onChannelMessage\n"
           "mutex:libgstapp-1.0.so\nmutex:libglib-2.0.so\nmutex:libgstreamer-1.0.so\n"
           // glibc's dynamic TLS of a thread that ends (a known false report).
           "race:_dl_deallocate_tls\nrace:allocate_dtv_entry\n"
           // GLib's pool threads may have finished unjoined when the process
           // ends; joining them is GLib's business (ours are still checked).
           "thread:libglib-2.0.so\n";
}
