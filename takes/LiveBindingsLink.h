#pragma once
// The live actors' bindings as the record manager and the take replay see them. The actor list
// owns the one list and implements this; the shell hands it to both when they are built.
//
// GUI thread only: the actor list changes the list there, and the record manager (beginning and
// ending a take; a take that ends itself is ended through the GUI thread) and the replay (the mode
// switch) walk it there, so no lock guards it.

#include <QVector>
#include <QWeakPointer>

class ModelConnection;

class LiveBindingsLink {
public:
    virtual ~LiveBindingsLink() = default;
    // In the order the actor list added them; a binding may have died since.
    virtual const QVector<QWeakPointer<ModelConnection>>& liveBindings() const = 0;
};
