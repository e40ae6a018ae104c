#pragma once
// Resolving entry points by name from some provider: a dynamic library
// here, the renderer's own name table elsewhere.
#include "platform/module.h"

class u_Binder {
public:
    virtual ~u_Binder() = default;
    virtual bool open(const char* fileName) = 0;
    virtual void close() {}
    // Null when the provider has no entry of that name.
    virtual void* lookup(const char* entryName) = 0;
};

class u_DllBinder : public u_Binder {
public:
    u_DllBinder() = default;
    ~u_DllBinder() override;
    u_DllBinder(const u_DllBinder&) = delete;
    u_DllBinder& operator=(const u_DllBinder&) = delete;

    // Unloads a loaded library first; true when the named one loaded.
    bool open(const char* fileName) override;
    void close() override;
    void* lookup(const char* entryName) override;

private:
    plat::Module library_ = nullptr;
};
