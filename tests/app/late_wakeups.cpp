// Loaded into Glyfto by the Wayland test: Qt's Wayland reader threads come back late from
// every wait, as on a busy machine, so that the program's end meets them between the GUI
// thread's preparing a read for them and their taking it up.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>

extern "C" int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    using Wait = int (*)(pthread_cond_t*, pthread_mutex_t*);
    static const auto wait = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "pthread_cond_wait"));
    const int result = wait(condition, mutex);
    char name[16] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Qt names them "WaylandEventThread", of which the system keeps 15 characters.
    if (std::strcmp(name, "WaylandEventThr") == 0) {
        pthread_mutex_unlock(mutex);
        usleep(50000);
        pthread_mutex_lock(mutex);
    }
    return result;
}
