#pragma once

#include <QString>
#include <QStringList>

namespace lisorel::test {

// Distinct French words, no two alike, each one evidence for the aligner
// (long enough, no stop word): scripts whose every word can be told apart.
inline QStringList distinctWords()
{
    return QStringLiteral(
               "maison jardin voiture montagne rivière forêt soleil nuage tempête printemps "
               "cuisine fenêtre escalier bibliothèque marché boulanger fromage chocolat citron "
               "orange tomate carotte poisson baleine dauphin requin tortue lézard serpent "
               "grenouille papillon abeille fourmi araignée moustique hibou corbeau pigeon "
               "moineau aigle faucon renard loup ours lapin écureuil hérisson castor "
               "violon guitare piano trompette tambour flûte harpe accordéon orchestre chanson "
               "théâtre cinéma musée château église village campagne frontière océan désert "
               "volcan glacier prairie colline vallée falaise rocher caillou sable poussière "
               "lumière ombre silence musique parole promesse souvenir voyage aventure mystère "
               "courage patience sagesse justice liberté colère tristesse bonheur surprise frayeur "
               "horloge boussole lanterne bougie miroir tableau crayon cahier stylo ciseaux")
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace lisorel::test
