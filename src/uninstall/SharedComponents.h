#pragma once

#include <QString>
#include <QStringList>

// The components several of the maker's products share, each registered per product so that the last
// product to go takes the component with it:
// - Sorvel, one program for the machine: HKEY_LOCAL_MACHINE "Software\Vorlund\Shared Components\Sorvel"
//   (own registry view) holds one value per product, named by the product, with Sorvel's path;
// - Stratic 3, a set of shared files per user: HKEY_CURRENT_USER "Software\Vorlund\Shared
//   Components\Stratic 3" holds one subkey per product whose values are the paths of the files it uses.
// Names and paths compare exactly, letter case included.

QString SorvelComponentKeyPath();
QString StraticComponentKeyPath();

// Drops the product's Sorvel registration; when the product is Sorvel's only user, Sorvel's program and
// every entry of the key go too (the key itself stays). Always 0.
int RemoveSorvelComponent(const QString& product);

// Deletes the Stratic files the product uses that no other product lists (all of them when no other
// product is registered; files only, never folders), then the product's subkey. Answers the result of
// that subkey's deletion.
long RemoveStraticComponent(const QString& product);

// Moves values lying directly under the Stratic key (an older layout, which belonged to "Tonvale 3")
// into its subkey "Tonvale 3".
void MigrateStraticValues();

// The files a product lists, in enumeration order, duplicates and empty texts kept.
QStringList GetProductFileList(const QString& product);

// The files every other registered product lists.
QStringList GetOtherProductsFileList(const QString& product);
