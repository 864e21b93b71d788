// Added to cmake/precompiled.h for the targets that link Qt Widgets: the
// widget libraries and the tests of windows and dialogs. Each of these
// headers pulls in a large part of Qt Gui and Qt Widgets, and the forms'
// generated ui_*.h files include most of them again.
#include "precompiled.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>
