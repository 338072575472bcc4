#pragma once
// The live actors' bindings kept as the actor list keeps them (appended as actors are added, the
// first equal entry removed), for the tests of the record manager and the take replay.

#include "LiveBindingsLink.h"
#include "ModelConnection.h"

#include <QSharedPointer>

struct TestLiveBindings : LiveBindingsLink {
    QVector<QWeakPointer<ModelConnection>> list;

    const QVector<QWeakPointer<ModelConnection>>& liveBindings() const override { return list; }
    void add(const QSharedPointer<ModelConnection>& binding) { list.append(binding.toWeakRef()); }
    void remove(const QSharedPointer<ModelConnection>& binding) {
        for (int i = 0; i < list.size(); ++i) {
            if (list[i].toStrongRef() == binding) {
                list.remove(i);
                return;
            }
        }
    }
};
